#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::ports {

// What a listening process is, as the command center shows it.
struct ServerKind {
    std::string name;
    std::optional<std::string> framework;

    friend bool operator==(const ServerKind&, const ServerKind&) = default;
};

// Recognises well-known servers from a process's command line and name (the name, or
// "unknown" for a process without one), compared without regard to case. The first rule that
// matches decides; a process no rule knows keeps its name and has no framework.
ServerKind classify_server(std::string_view command_line, std::string_view name_for_matching);

} // namespace kestrune::ports
