/*
 * Runs an install command through a shell and turns the outcome into the page's answer record.
 * run_install_command streams the child's two outputs into the result's CollectedOutputs and times
 * the whole run, decoding included. record_answer builds the JSON object with output and error
 * written as null, and passes the two decoded texts alongside under those names as writers that
 * read from the shared result.
 */
#include "installer/command_runner.hpp"

#include "platform/child_process.hpp"
#include "platform/os_error.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kestrune::installer {

namespace {

// A text of `result`'s, written from where it lies.
aerie::BodyWriter text_of(const std::shared_ptr<CommandResult>& result, std::string_view text) {
    // Capturing the shared pointer keeps the result alive while the writer exists, because `text`
    // is only a view into its collected output; each call copies `into.size()` bytes starting at
    // `offset`.
    return {text.size(),
            [result, text](std::size_t offset, std::span<char> into) {
                std::memcpy(into.data(), text.data() + offset, into.size());
                return true;
            },
            {}};
}

} // namespace

aerie::InvokeAnswer record_answer(std::shared_ptr<CommandResult> result) {
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    std::string object = std::string(R"({"success":)") + flag(result->success) +
                         R"(,"installed":)" + flag(result->installed) +
                         R"(,"output":null,"error":null,"exit_code":)" +
                         std::to_string(result->exit_code) + R"(,"duration_ms":)" +
                         std::to_string(result->duration_ms) + "}";
    // The views stay valid because nothing is appended to the result after the run.
    const std::string_view output = result->output.text();
    const std::string_view error = result->error.text();
    return aerie::InvokeAnswer::success_record(
        std::move(object),
        {{"output", text_of(result, output)}, {"error", text_of(result, error)}});
}

aerie::Result<CommandResult> run_install_command(std::string_view command_text,
                                                 const std::filesystem::path& shell) {
    const auto start = std::chrono::steady_clock::now();
    CommandResult result;
    bool kept = true;
    // Both callbacks share one `kept`, so a single failed append in either output fails the whole
    // run; append is evaluated first, so later pieces are still attempted.
    auto keep = [&kept](CollectedOutput& into) {
        return [&kept, &into](std::string_view piece) { kept = into.append(piece) && kept; };
    };
    auto run = platform::run_streaming({{shell.string(), "-c", std::string(command_text)}, {}, {}},
                                       keep(result.output), keep(result.error));
    if (!run)
        return std::move(run).take_error();
    // A memory failure is reported only after the child has finished, as the text for ENOMEM.
    if (!kept)
        return aerie::error(platform::os_error_text(ENOMEM));
    result.exit_code = run->exit_code;
    // A non-zero exit code is still a successful run of this function, only with success and
    // installed false.
    result.success = run->exit_code == 0;
    result.installed = result.success;
    // The outputs are decoded now, so that their time is counted.
    (void)result.output.text();
    (void)result.error.text();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    result.duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return result;
}

} // namespace kestrune::installer
