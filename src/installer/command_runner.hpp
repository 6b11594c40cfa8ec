#pragma once

#include "framework/core/resolver.hpp"
#include "framework/core/result.hpp"
#include "installer/collected_output.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace kestrune::installer {

// The outcome of one install command; its outputs are kept whole as the child wrote them.
struct CommandResult {
    bool success = false;
    bool installed = false;
    CollectedOutput output;
    CollectedOutput error;
    std::int32_t exit_code = 0;
    std::uint64_t duration_ms = 0;
};

// The page's record of a run, compact, members in declared order with snake-case names, the
// outputs decoded and trimmed. They travel as the record's texts, straight from where they
// were collected: no copy of them is made, nor their JSON.
aerie::InvokeAnswer record_answer(std::shared_ptr<CommandResult> result);

inline constexpr const char* default_shell = "/bin/sh";

// Runs `command_text` as one argument of `shell -c`, with standard input empty, and waits for
// it however long it takes. Both outputs are decoded (invalid UTF-8 becomes U+FFFD) and
// trimmed. Fails with the I/O error text when the shell cannot be started or its output cannot
// be kept (no memory for it).
aerie::Result<CommandResult>
run_install_command(std::string_view command_text,
                    const std::filesystem::path& shell = default_shell);

} // namespace kestrune::installer
