// Calls from the page in the real window, side by side with a custom-scheme answer (the way
// the framework's calls were carried before, measured in a bare WebKitGTK window in the same
// run): the round trip of a small call, how fast a large answer or event reaches the page,
// and how much the window host's peak memory rises for a large answer.
#include "webdriver_client.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using aerie::Json;
using kestrune::testing::WebDriverProcess;
using kestrune::testing::WebDriverSession;

constexpr std::size_t mib = 1u << 20;

struct Window {
    std::unique_ptr<WebDriverProcess> driver;
    std::unique_ptr<WebDriverSession> session;
};

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
}

Window open_window(const std::string& program, const std::string& ready) {
    Window window;
    auto driver = WebDriverProcess::start();
    if (!driver)
        fail(driver.error());
    window.driver = std::move(*driver);
    auto session = WebDriverSession::open(*window.driver, program);
    if (!session)
        fail(session.error());
    window.session = std::move(*session);
    if (auto up =
            window.session->wait_until("return document.readyState === 'complete' && " + ready);
        !up)
        fail(up.error());
    return window;
}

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
        for (pid_t child; children >> child;) {
            std::ifstream status("/proc/" + std::to_string(child) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("VmHWM:"))
                    return std::stoll(line.substr(6)) * 1024;
        }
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

// Runs `transfer` (an expression of `size` giving a promise of the arrived length) six times;
// gives the median of the last five, in milliseconds.
double median_ms(WebDriverSession& session, const std::string& transfer, std::size_t bytes) {
    Json times = run(session, "const size = " + std::to_string(bytes) +
                                  ";\nconst transfer = () => " + transfer + R"JS(;
      const times = [];
      for (let i = 0; i < 6; i++) {
        const start = performance.now();
        const length = await transfer();
        if (length !== size) throw "short transfer: " + length;
        if (i > 0) times.push(performance.now() - start);
      }
      return times;
    )JS");
    return percentile(times.get<std::vector<double>>(), 0.5);
}

double rate(std::size_t bytes, double ms) {
    return static_cast<double>(bytes) / (ms / 1000.0) / 1e9;
}

constexpr const char* framework_bytes =
    "window.__AERIE_INTERNALS__.invoke('plugin:bench|bytes', { size }).then((a) => a.byteLength)";
constexpr const char* framework_text =
    "window.__AERIE_INTERNALS__.invoke('plugin:bench|text', { size }).then((a) => a.length)";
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

void answers(Window& host, Window& bare, std::size_t bytes) {
    const long long memory_before = peak_memory(host);
    const double channel_bytes = median_ms(*host.session, framework_bytes, bytes);
    const long long memory_after = peak_memory(host);
    const double channel_text = median_ms(*host.session, framework_text, bytes);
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
    std::printf("%zu MiB answers: the window host's peak memory rose by %.0f MiB (goal: less "
                "than the answer)\n",
                bytes / mib, static_cast<double>(memory_after - memory_before) / mib);
}

} // namespace

int main() {
    {
        Window product = framework_window(KESTRUNE_PROGRAM);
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
    }
    Window host = framework_window(BENCH_HOST_PROGRAM);
    Window bare = bare_window();
    auto [scheme_median, scheme_p99] =
        round_trip(*bare.session, "fetch('bare://localhost/small').then((r) => r.json())");
    std::printf("scheme round trip in the bare window (a fetch answered 'null'): median %.3f ms, "
                "p99 %.3f ms\n",
                scheme_median, scheme_p99);
    for (std::size_t size : {64 * mib, 256 * mib})
        answers(host, bare, size);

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
