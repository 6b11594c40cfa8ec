// Calls from the page in the real window: the round trip of a small command, and how fast a
// large answer or event reaches the page.
#include "webdriver_client.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using aerie::Json;
using kestrune::testing::WebDriverProcess;
using kestrune::testing::WebDriverSession;

struct Window {
    std::unique_ptr<WebDriverProcess> driver;
    std::unique_ptr<WebDriverSession> session;
};

Window open_window(const std::string& program) {
    Window window;
    auto driver = WebDriverProcess::start();
    if (!driver) {
        std::fprintf(stderr, "%s\n", driver.error().c_str());
        std::exit(1);
    }
    window.driver = std::move(*driver);
    auto session = WebDriverSession::open(*window.driver, program);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        std::exit(1);
    }
    window.session = std::move(*session);
    if (auto ready = window.session->wait_until("return document.readyState === 'complete' && "
                                                "window.__AERIE_INTERNALS__ !== undefined");
        !ready) {
        std::fprintf(stderr, "%s\n", ready.error().c_str());
        std::exit(1);
    }
    return window;
}

Json run(WebDriverSession& session, const std::string& body) {
    auto outcome = session.run_async(body);
    if (!outcome) {
        std::fprintf(stderr, "page script failed: %s\n", outcome.error().c_str());
        std::exit(1);
    }
    return *outcome;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const std::size_t at =
        static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

// The page's clock is coarsened to a millisecond, so calls are timed in groups of 20 and
// each group gives its mean per call; the median and 99th percentile are over those means.
void small_command_round_trip(WebDriverSession& session) {
    Json times = run(session, R"JS(
      const invoke = window.__AERIE_INTERNALS__.invoke;
      const args = { event: "bench", eventId: 0 };
      for (let i = 0; i < 200; i++) await invoke("plugin:event|unlisten", args);
      const group = 20;
      const perCall = [];
      for (let g = 0; g < 100; g++) {
        const start = performance.now();
        for (let i = 0; i < group; i++) await invoke("plugin:event|unlisten", args);
        perCall.push((performance.now() - start) / group);
      }
      return perCall;
    )JS");
    std::vector<double> ms = times.get<std::vector<double>>();
    std::printf("small command round trip (plugin:event|unlisten, 2000 calls in groups of 20): "
                "median %.3f ms, p99 %.3f ms per call (goal: median < 0.5 ms)\n",
                percentile(ms, 0.5), percentile(ms, 0.99));
}

// Gives the median of five transfers of `bytes` bytes, in GB/s.
double median_rate(WebDriverSession& session, const std::string& transfer, std::size_t bytes) {
    Json times = run(session, "const size = " + std::to_string(bytes) + ";\n" + transfer);
    std::vector<double> ms = times.get<std::vector<double>>();
    return static_cast<double>(bytes) / (percentile(ms, 0.5) / 1000.0) / 1e9;
}

// Six calls of a bench command answering `size` bytes; the first warms up.
std::string large_answer(const std::string& command, const std::string& length) {
    return R"JS(
  const invoke = window.__AERIE_INTERNALS__.invoke;
  const times = [];
  for (let i = 0; i < 6; i++) {
    const start = performance.now();
    const answer = await invoke(")JS" +
           command + R"JS(", { size });
    if (answer.)JS" +
           length + R"JS( !== size) throw "short answer";
    if (i > 0) times.push(performance.now() - start);
  }
  return times;
)JS";
}

// The page emits an event with a large text payload and waits for its own listener: the
// text goes to the native side in the call's body and comes back as the event's envelope.
constexpr const char* event_echo = R"JS(
  const api = window.__AERIE__;
  const text = "k".repeat(size);
  let arrived = null;
  await api.event.listen("bench-echo", (e) => arrived && arrived(e.payload.length));
  const times = [];
  for (let i = 0; i < 6; i++) {
    const start = performance.now();
    const length = await new Promise((resolve) => {
      arrived = resolve;
      api.event.emit("bench-echo", text);
    });
    if (length !== size) throw "short event " + length;
    if (i > 0) times.push(performance.now() - start);
  }
  return times;
)JS";

} // namespace

int main() {
    constexpr std::size_t large = 64u << 20;
    {
        Window product = open_window(KESTRUNE_PROGRAM);
        small_command_round_trip(*product.session);
        std::printf("event echo through plugin:event|emit (16 MiB text payload, page -> native "
                    "-> page listener): %.2f GB/s\n",
                    median_rate(*product.session, event_echo, 16u << 20));
    }
    Window host = open_window(BENCH_HOST_PROGRAM);
    std::printf(
        "large raw answer to the page (64 MiB, ArrayBuffer): %.2f GB/s (goal: >= 1 GB/s)\n",
        median_rate(*host.session, large_answer("plugin:bench|bytes", "byteLength"), large));
    std::printf("large JSON answer to the page (64 MiB string, parsed): %.2f GB/s\n",
                median_rate(*host.session, large_answer("plugin:bench|text", "length"), large));
}
