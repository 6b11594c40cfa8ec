// installer_run_install of a command that prints 150 MB, called from the page in the real
// window: how long the call takes until the page has the record, and how much the peak resident
// memory of the window host and of the page's web process rises, against the output's size and
// against the time the same command takes with its output read to the end through a pipe (the
// reference). Run under a virtual display and a session bus, as bench/installer/run.sh does.
#include "platform/child_process.hpp"
#include "process_status.hpp"
#include "webdriver_client.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using aerie::Json;
using kestrune::testing::status_kib;
using kestrune::testing::web_processes;
using kestrune::testing::WebDriverProcess;
using kestrune::testing::WebDriverSession;

constexpr std::size_t output_bytes = 150'000'000;

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
}

// The program the driver started.
pid_t program_of(const WebDriverProcess& driver) {
    std::ifstream children("/proc/" + std::to_string(driver.pid()) + "/task/" +
                           std::to_string(driver.pid()) + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

// Starts the peak resident memory of `process` again from what it holds now (see proc(5),
// clear_refs) and answers that, in KiB.
long restart_peak(pid_t process) {
    std::ofstream("/proc/" + std::to_string(process) + "/clear_refs") << "5";
    return status_kib("VmHWM", std::to_string(process));
}

double mib_since(pid_t process, long before_kib) {
    return static_cast<double>(status_kib("VmHWM", std::to_string(process)) - before_kib) / 1024;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    // Lines as an installer prints them, and lines of a progress display with its escapes.
    const struct {
        const char* what;
        std::string command;
    } outputs[] = {
        {"plain lines", "yes 'Setting up libexample-dev:amd64 (2.14.1-3) ...' | head -c " +
                            std::to_string(output_bytes)},
        {"progress lines with escapes",
         "yes \"$(printf '\\033[32m#######\\033[0m  42%% \\r')\" | head -c " +
             std::to_string(output_bytes)},
    };
    auto driver = WebDriverProcess::start();
    if (!driver)
        fail(driver.error());
    auto session = WebDriverSession::open(**driver, KESTRUNE_PROGRAM);
    if (!session)
        fail(session.error());
    if (auto up = (*session)->wait_until("return document.readyState === 'complete' && "
                                         "window.__AERIE_INTERNALS__ !== undefined");
        !up)
        fail(up.error());
    const pid_t program = program_of(**driver);

    for (const auto& output : outputs) {
        const auto read_start = std::chrono::steady_clock::now();
        auto read = kestrune::platform::run_streaming({{"/bin/sh", "-c", output.command}, {}, {}},
                                                      [](std::string_view) {});
        if (!read)
            fail(read.error());
        const double read_seconds = seconds_since(read_start);

        const long before = restart_peak(program);
        const std::vector<pid_t> pages = web_processes(program);
        std::vector<long> pages_before;
        for (pid_t page : pages)
            pages_before.push_back(restart_peak(page));
        const auto start = std::chrono::steady_clock::now();
        auto answered = (*session)->run_async(
            "const run = await window.__AERIE_INTERNALS__.invoke('installer_run_install', "
            "{ command: " +
            Json(output.command).dump() + " });\nreturn [run.output.length, run.duration_ms];");
        const double seconds = seconds_since(start);
        if (!answered)
            fail(answered.error());
        const double grown_mib = mib_since(program, before);
        double page_grown_mib = 0;
        for (std::size_t i = 0; i < pages.size(); ++i)
            page_grown_mib += mib_since(pages[i], pages_before[i]);
        const double output_mib = static_cast<double>(output_bytes) / (1 << 20);
        std::printf("installer_run_install printing %.0f MB of %s: %.1f s against %.1f s to read "
                    "it (ratio %.2f); the window host's peak memory grew by %.0f MiB against the "
                    "output's %.0f MiB (ratio %.2f), the web process's by %.0f MiB (ratio %.2f); "
                    "the page's output holds %s characters\n",
                    output_bytes / 1e6, output.what, seconds, read_seconds, seconds / read_seconds,
                    grown_mib, output_mib, grown_mib / output_mib, page_grown_mib,
                    page_grown_mib / output_mib, answered->dump().c_str());
    }
    return 0;
}
