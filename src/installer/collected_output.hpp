#pragma once

#include "platform/page_buffer.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::installer {

// One output of a child, gathered as it arrives into pages of its own that grow in place (the
// system moves their mapping and copies nothing), so that holding it takes about its size.
class CollectedOutput {
public:
    // False when there is no memory for more.
    bool append(std::string_view piece);

    // The output decoded (invalid UTF-8 becomes U+FFFD, in a copy made only then) and trimmed
    // of white space at both ends. Valid while the object lives and is not appended to.
    std::string_view text();

private:
    std::string_view bytes() const;

    std::optional<platform::PageBuffer> pages_;
    std::size_t used_ = 0;
    std::optional<std::string> repaired_;
};

} // namespace kestrune::installer
