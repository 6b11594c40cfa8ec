// Calls from the page in the real window, side by side with a custom-scheme answer (the way
// the framework's calls were carried before, measured in a bare WebKitGTK window in the same
// run): the round trip of a small call, how fast a large answer or event reaches the page,
// how much the window host's peak memory rises for a large answer, fs_read_file of a large
// file against base64 -w0, fs_write_file of a large file against base64 -d and cat, and
// terminal output reaching the page against a bare pty.
#include "bench_window.hpp"
#include "process_status.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using aerie::Json;
using kestrune::bench::fail;
using kestrune::bench::open_window;
using kestrune::bench::Window;
using kestrune::testing::status_kib;
using kestrune::testing::WebDriverSession;

constexpr std::size_t mib = 1u << 20;

Window framework_window(const std::string& program) {
    return open_window(program, "window.__AERIE_INTERNALS__ !== undefined");
}

Window bare_window() {
    return open_window(BARE_WINDOW_PROGRAM, "location.protocol === 'bare:'");
}

// The peak resident memory of the program that `window`'s driver started, in bytes.
long long peak_memory(const Window& window) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(window.driver->pid()) + "/task";
    std::error_code failed;
    for (const auto& task : std::filesystem::directory_iterator(tasks, failed)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;)
            if (const long kib = status_kib("VmHWM", std::to_string(child)); kib >= 0)
                return kib * 1024LL;
    }
    return -1;
}

Json run(WebDriverSession& session, const std::string& body) {
    auto outcome = session.run_async(body);
    if (!outcome)
        fail("page script failed: " + outcome.error());
    return *outcome;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const std::size_t at =
        static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

// The page's clock is coarsened to a millisecond, so calls are timed in groups of 20 and
// each group gives its mean per call; gives the median and the 99th percentile of those.
std::pair<double, double> round_trip(WebDriverSession& session, const std::string& call) {
    Json times = run(session, "const call = () => " + call + R"JS(;
      for (let i = 0; i < 200; i++) await call();
      const group = 20;
      const perCall = [];
      for (let g = 0; g < 100; g++) {
        const start = performance.now();
        for (let i = 0; i < group; i++) await call();
        perCall.push((performance.now() - start) / group);
      }
      return perCall;
    )JS");
    std::vector<double> ms = times.get<std::vector<double>>();
    return {percentile(ms, 0.5), percentile(ms, 0.99)};
}

// Runs `transfer` (an expression of `size` giving a promise of the arrived length) once in a
// script of its own; gives its time in milliseconds.
double transfer_ms(WebDriverSession& session, const std::string& transfer, std::size_t bytes) {
    Json ms = run(session, "const size = " + std::to_string(bytes) + ";\nconst transfer = () => " +
                               transfer + R"JS(;
      const start = performance.now();
      const length = await transfer();
      if (length !== size) throw "short transfer: " + length;
      return performance.now() - start;
    )JS");
    return ms.get<double>();
}

// Runs `transfer` four times (a slow path may take long); gives the median of the last three,
// in milliseconds.
double median_ms(WebDriverSession& session, const std::string& transfer, std::size_t bytes) {
    std::vector<double> times;
    for (int i = 0; i < 4; ++i) {
        const double ms = transfer_ms(session, transfer, bytes);
        if (i > 0)
            times.push_back(ms);
    }
    return percentile(times, 0.5);
}

double rate(std::size_t bytes, double ms) {
    return static_cast<double>(bytes) / (ms / 1000.0) / 1e9;
}

constexpr const char* framework_bytes =
    "window.__AERIE_INTERNALS__.invoke('plugin:bench|bytes', { size }).then((a) => a.byteLength)";
constexpr const char* framework_text =
    "window.__AERIE_INTERNALS__.invoke('plugin:bench|text', { size }).then((a) => a.length)";
constexpr const char* framework_written =
    "window.__AERIE_INTERNALS__.invoke('plugin:bench|written', { size }).then((a) => a.length)";
constexpr const char* scheme_bytes =
    "fetch('bare://localhost/answer?kind=bytes&size=' + size).then((r) => r.arrayBuffer())"
    ".then((a) => a.byteLength)";
constexpr const char* scheme_text =
    "fetch('bare://localhost/answer?kind=json&size=' + size).then((r) => r.text())"
    ".then((t) => JSON.parse(t).length)";

// The page asks the native side for an event of `size` characters and waits for its listener.
constexpr const char* framework_event = R"JS(new Promise((resolve) => {
    window.__benchArrived = resolve;
    window.__AERIE_INTERNALS__.invoke("plugin:bench|emit", { size });
  }))JS";

// The page emits an event with a large text payload and waits for its own listener: the
// text goes to the native side in the call and comes back as the event's envelope.
constexpr const char* echo_event = R"JS(new Promise((resolve) => {
    window.__benchArrived = resolve;
    window.__AERIE__.event.emit("bench-echo", window.__benchText);
  }))JS";

void listen_for(WebDriverSession& session, const std::string& event) {
    run(session, "await window.__AERIE__.event.listen('" + event +
                     "', (e) => window.__benchArrived(e.payload.length)); return true;");
}

// Gives the time of the byte answer, in milliseconds.
double answers(Window& host, Window& bare, std::size_t bytes) {
    const long long memory_before = peak_memory(host);
    const double channel_bytes = median_ms(*host.session, framework_bytes, bytes);
    const long long memory_after = peak_memory(host);
    const double channel_text = median_ms(*host.session, framework_text, bytes);
    const double channel_written = median_ms(*host.session, framework_written, bytes);
    const double scheme_bytes_ms = median_ms(*bare.session, scheme_bytes, bytes);
    const double scheme_text_ms = median_ms(*bare.session, scheme_text, bytes);
    std::printf("%zu MiB answer as bytes (ArrayBuffer): channel %.0f ms = %.2f GB/s, scheme %.0f "
                "ms = %.2f GB/s, %.1f x (goal: >= 1 GB/s, >= 10 x)\n",
                bytes / mib, channel_bytes, rate(bytes, channel_bytes), scheme_bytes_ms,
                rate(bytes, scheme_bytes_ms), scheme_bytes_ms / channel_bytes);
    std::printf("%zu MiB answer as a JSON string: channel %.0f ms = %.2f GB/s, scheme %.0f ms = "
                "%.2f GB/s, %.1f x (goal: >= 0.8 GB/s, >= 10 x)\n",
                bytes / mib, channel_text, rate(bytes, channel_text), scheme_text_ms,
                rate(bytes, scheme_text_ms), scheme_text_ms / channel_text);
    std::printf("%zu MiB answer as a string the command writes straight into the channel: %.0f "
                "ms = %.2f GB/s\n",
                bytes / mib, channel_written, rate(bytes, channel_written));
    std::printf("%zu MiB answers: the window host's peak memory rose by %.0f MiB (goal: less "
                "than the answer)\n",
                bytes / mib, static_cast<double>(memory_after - memory_before) / mib);
    return channel_bytes;
}

// The seconds that `command` takes in the shell.
double shell_seconds(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        fail("the reference command failed: " + command);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file in the temporary folder that the shell command `make` writes to standard output,
// removed when this goes.
class BenchFile {
public:
    BenchFile(const std::string& name, const std::string& make)
        : path_(std::filesystem::temp_directory_path() / name) {
        if (std::system((make + " > " + path_.string()).c_str()) != 0)
            fail("unable to make " + path_.string());
    }
    ~BenchFile() { std::filesystem::remove(path_); }

    // A file of `bytes` random bytes.
    static std::string random(std::size_t bytes) {
        return "head -c " + std::to_string(bytes) + " /dev/urandom";
    }
    const std::filesystem::path& path() const { return path_; }
    std::string json() const { return Json(path_.string()).dump(); }

private:
    std::filesystem::path path_;
};

// The medians of `transfer` in the page and of `command` in the shell, in milliseconds, taken
// in turns over seven rounds after one of each, so that both see the machine alike.
std::pair<double, double> against_shell(WebDriverSession& session, const std::string& transfer,
                                        std::size_t bytes, const std::string& command) {
    std::vector<double> page, shell;
    transfer_ms(session, transfer, bytes);
    shell_seconds(command);
    for (int round = 0; round < 7; ++round) {
        page.push_back(transfer_ms(session, transfer, bytes));
        shell.push_back(shell_seconds(command) * 1000);
    }
    return {percentile(page, 0.5), percentile(shell, 0.5)};
}

// fs_read_file of `bytes` random bytes as Base64, as the page sees it, against base64 -w0.
void read_file_against_base64(WebDriverSession& session, std::size_t bytes, const char* size) {
    const BenchFile file("bench-read.bin", BenchFile::random(bytes));
    const std::size_t encoded = (bytes + 2) / 3 * 4;
    const auto [page_ms, reference] = against_shell(
        session,
        "window.__AERIE_INTERNALS__.invoke('fs_read_file', { filePath: " + file.json() +
            ", encoding: 'base64' }).then((t) => t.length)",
        encoded, "base64 -w0 " + file.path().string() + " > /dev/null");
    std::printf("fs_read_file of %s as Base64, as the page sees it: %.0f ms; base64 -w0 of the "
                "same file: %.0f ms; %.1f x (goal: <= 3 x)\n",
                size, page_ms, reference, page_ms / reference);
}

// fs_write_file from the page of a text the page holds (read from `source` with `encoding`),
// against `reference` (a shell command writing the same bytes to the file named by $out and
// syncing it). Each call replaces the file the previous one wrote.
void write_file_against_shell(WebDriverSession& session, const BenchFile& source,
                              const std::string& encoding, const std::string& reference,
                              const std::string& what) {
    const std::filesystem::path written =
        std::filesystem::temp_directory_path() / "bench-written.bin";
    const std::filesystem::path shell_written =
        std::filesystem::temp_directory_path() / "bench-shell-written.bin";
    run(session, "window.__benchText = await window.__AERIE_INTERNALS__.invoke('fs_read_file', "
                 "{ filePath: " +
                     source.json() + ", encoding: '" + encoding + "' }); return true;");
    const auto [page_ms, reference_ms] = against_shell(
        session,
        "window.__AERIE_INTERNALS__.invoke('fs_write_file', { filePath: " +
            Json(written.string()).dump() + ", content: window.__benchText, encoding: '" +
            encoding + "' }).then(() => size)",
        0, "out=" + shell_written.string() + "; " + reference + " && sync $out");
    run(session, "window.__benchText = null; return true;");
    if (std::system(("cmp -s " + source.path().string() + " " + written.string()).c_str()) != 0)
        fail("fs_write_file did not write the bytes it was given");
    std::filesystem::remove(written);
    std::filesystem::remove(shell_written);
    std::string shown = reference;
    shown.replace(shown.find("$out"), 4, "f");
    std::printf("fs_write_file of %s from the page: %.0f ms; %s && sync f: %.0f ms; %.1f x "
                "(goal: <= 2.5 x)\n",
                what.c_str(), page_ms, shown.c_str(), reference_ms, page_ms / reference_ms);
}

// Saving and reading large files from the page.
void large_files(WebDriverSession& session) {
    read_file_against_base64(session, 48 * mib, "48 MiB");
    read_file_against_base64(session, 100000000, "100 MB");
    const BenchFile bytes("bench-source.bin", BenchFile::random(48 * mib));
    const BenchFile text("bench-source.b64", "base64 -w0 " + bytes.path().string());
    write_file_against_shell(session, bytes, "base64",
                             "base64 -d " + text.path().string() + " > $out", "48 MiB as Base64");
    // 64 MiB of text in lines: the Base64 of 48 MiB of random bytes, written as it is.
    const BenchFile lines("bench-source.txt", "base64 -w76 " + bytes.path().string());
    write_file_against_shell(session, lines, "utf-8", "cat " + lines.path().string() + " > $out",
                             "64 MiB of text");
}

// A program that waits for one line and then prints `bytes` bytes.
std::filesystem::path write_producer(const std::filesystem::path& folder, std::size_t bytes) {
    const std::filesystem::path path = folder / "bench-producer";
    std::ofstream(path) << "#!/bin/sh\nread line\nhead -c " << bytes
                        << " /dev/zero | tr '\\0' a\nsleep 60\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Bytes a second of what `producer` prints on a bare pseudo-terminal after one line.
double bare_pty_rate(const std::filesystem::path& producer, std::size_t bytes) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        fail("forkpty failed");
    if (child == 0) {
        execl(producer.c_str(), producer.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::vector<char> buffer(1 << 16);
    const auto start = std::chrono::steady_clock::now();
    if (write(master, "\n", 1) != 1)
        fail("the bare pty took no input");
    std::size_t total = 0;
    while (total < bytes) {
        const ssize_t got = read(master, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(master);
    return static_cast<double>(total) / seconds;
}

// A terminal session of the window whose shell is `producer`, printing `size` bytes to the
// page's listener; bytes a second from the line sent to the last event.
constexpr const char* terminal_to_page = R"JS(
  const api = window.__AERIE__;
  const invoke = window.__AERIE_INTERNALS__.invoke;
  let got = 0, last = 0, wake = null, id = null;
  const unlisten = await api.event.listen("terminal:data", (e) => {
    if (e.payload.sessionId !== id) return;
    got += e.payload.data.length;
    last = performance.now();
    if (got >= size && wake) wake();
  });
  id = await invoke("terminal_create_session", {});
  const arrived = new Promise((resolve) => { wake = resolve; });
  const start = performance.now();
  await invoke("terminal_send_input", { sessionId: id, data: "\n" });
  await arrived;
  await invoke("terminal_kill_session", { sessionId: id });
  unlisten();
  return got / ((last - start) / 1000);
)JS";

void terminal_output(const Window& product, const std::filesystem::path& producer,
                     std::size_t bytes) {
    std::vector<double> page, bare;
    for (int round = 0; round < 3; ++round) {
        bare.push_back(bare_pty_rate(producer, bytes));
        page.push_back(run(*product.session,
                           "const size = " + std::to_string(bytes) + ";\n" + terminal_to_page)
                           .get<double>());
    }
    const double page_rate = percentile(page, 0.5);
    const double bare_rate = percentile(bare, 0.5);
    std::printf("terminal output of %zu MiB to the page's listener: %.0f MiB/s; bare pty: %.0f "
                "MiB/s; %.2f x (goal: >= 0.8 x)\n",
                bytes / mib, page_rate / mib, bare_rate / mib, page_rate / bare_rate);
}

} // namespace

// Measures the programs this benchmark was built with, or another build of the same two
// programs given as arguments (for example the one before a change): [--files] PROGRAM
// [BENCH_HOST]. With --files only the round trips and the large files are measured, with
// --terminal only the terminal's output.
int main(int argc, char** argv) {
    const bool files_only = argc > 1 && std::string(argv[1]) == "--files";
    const bool terminal_only = argc > 1 && std::string(argv[1]) == "--terminal";
    if (files_only || terminal_only)
        --argc, ++argv;
    const std::string program = argc > 1 ? argv[1] : KESTRUNE_PROGRAM;
    const std::string bench_host = argc > 2 ? argv[2] : BENCH_HOST_PROGRAM;
    const std::filesystem::path producer =
        write_producer(std::filesystem::temp_directory_path(), 128 * mib);
    // The product window's terminal sessions run the producer in place of a shell.
    setenv("SHELL", producer.c_str(), 1);
    {
        Window product = framework_window(program);
        if (terminal_only) {
            terminal_output(product, producer, 128 * mib);
            std::filesystem::remove(producer);
            return 0;
        }
        auto [median, p99] =
            round_trip(*product.session, "window.__AERIE_INTERNALS__.invoke('ports_stop', {})"
                                         ".catch(() => null)");
        std::printf("application command round trip (ports_stop refusing its missing argument, "
                    "2000 calls in groups of 20): median %.3f ms, p99 %.3f ms (goal: median < "
                    "0.35 ms)\n",
                    median, p99);
        std::tie(median, p99) =
            round_trip(*product.session, "window.__AERIE_INTERNALS__.invoke('plugin:event|unlisten'"
                                         ", { event: 'b', eventId: 0 })");
        std::printf("framework command round trip (plugin:event|unlisten): median %.3f ms, p99 "
                    "%.3f ms\n",
                    median, p99);
        large_files(*product.session);
        if (files_only)
            return 0;
        terminal_output(product, producer, 128 * mib);
    }
    std::filesystem::remove(producer);
    Window host = framework_window(bench_host);
    Window bare = bare_window();
    auto [scheme_median, scheme_p99] =
        round_trip(*bare.session, "fetch('bare://localhost/small').then((r) => r.json())");
    std::printf("scheme round trip in the bare window (a fetch answered 'null'): median %.3f ms, "
                "p99 %.3f ms\n",
                scheme_median, scheme_p99);
    const double small_answer = answers(host, bare, 64 * mib);
    const double large_answer = answers(host, bare, 256 * mib);
    std::printf("a 256 MiB answer takes %.1f x the time of a 64 MiB one (goal: <= 4.5 x)\n",
                large_answer / small_answer);

    listen_for(*host.session, "bench-event");
    const double event_ms = median_ms(*host.session, framework_event, 16 * mib);
    std::printf("16 MiB event to the page's listener: %.1f ms = %.2f GB/s (goal: 1 GB/s)\n",
                event_ms, rate(16 * mib, event_ms));
    listen_for(*host.session, "bench-echo");
    run(*host.session,
        "window.__benchText = 'k'.repeat(" + std::to_string(16 * mib) + "); return true;");
    const double echo_ms = median_ms(*host.session, echo_event, 16 * mib);
    std::printf("16 MiB event echo (page -> plugin:event|emit -> page listener): %.1f ms = %.2f "
                "GB/s\n",
                echo_ms, rate(16 * mib, echo_ms));
}
