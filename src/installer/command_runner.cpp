#include "installer/command_runner.hpp"

#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

#include <chrono>

namespace kestrune::installer {
namespace {

std::string decoded_and_trimmed(const std::string& bytes) {
    return std::string(platform::trim_unicode(platform::utf8_lossy(bytes)));
}

} // namespace

aerie::OrderedJson to_json(const CommandResult& result) {
    aerie::OrderedJson record;
    record["success"] = result.success;
    record["installed"] = result.installed;
    record["output"] = result.output;
    record["error"] = result.error;
    record["exit_code"] = result.exit_code;
    record["duration_ms"] = result.duration_ms;
    return record;
}

aerie::Result<CommandResult> run_install_command(std::string_view command_text,
                                                 const std::filesystem::path& shell) {
    const auto start = std::chrono::steady_clock::now();
    auto run = platform::run_captured({{shell.string(), "-c", std::string(command_text)}, {}, {}});
    if (!run)
        return std::move(run).take_error();
    CommandResult result;
    result.exit_code = run->exit_code;
    result.success = run->exit_code == 0;
    result.installed = result.success;
    result.output = decoded_and_trimmed(run->stdout_bytes);
    result.error = decoded_and_trimmed(run->stderr_bytes);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    result.duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return result;
}

} // namespace kestrune::installer
