#pragma once

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::installer {

// The outcome of one install command.
struct CommandResult {
    bool success = false;
    bool installed = false;
    std::string output;
    std::string error;
    std::int32_t exit_code = 0;
    std::uint64_t duration_ms = 0;
};

// The page's record of a run: members in declared order, with snake-case names.
aerie::OrderedJson to_json(const CommandResult& result);

inline constexpr const char* default_shell = "/bin/sh";

// Runs `command_text` as one argument of `shell -c`, with standard input empty, and waits for
// it however long it takes. Both outputs are decoded (invalid UTF-8 becomes U+FFFD) and
// trimmed. Fails with the I/O error text only when the shell cannot be started.
aerie::Result<CommandResult>
run_install_command(std::string_view command_text,
                    const std::filesystem::path& shell = default_shell);

} // namespace kestrune::installer
