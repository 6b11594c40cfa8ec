// Busy terminals in the real window, through the real page:
//   - 0, 1, 10 and 50 sessions printing as fast as they can (10 and 50 for 60 s each): the window
//     host's memory over its start, the web process's open descriptors, whether the page stays
//     alive, the bytes that reach the page's listener in all and each session's share, the
//     echo delay of a keystroke in an idle session meanwhile, and killing every session at
//     the end (each answer and its time, and the time until every shell has gone);
//   - in the terminal tab, drawn by the page's emulator: `seq 1 16000000` followed at once by
//     a typed command, 10 runs, each checked for every number in order and the command's
//     output after them (what reaches the tab, what the emulator drew, and writes it threw
//     away); Ctrl+C during a flood, and the time until the drawing stops; the web process's
//     memory before and after;
//   - an idle focused terminal tab: the processor time of the web process and the window host.
// Arguments: [--only floods|reference|drawn|idle] [--runs N] [PROGRAM]: one part only, N runs of
// the drawn flood in place of 10, another build of kestrune-desktop in place of this one's (the
// build before a change, for its figures in the same run).
#include "bench_window.hpp"
#include "process_status.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using aerie::Json;
using kestrune::bench::fail;
using kestrune::bench::open_window;
using kestrune::bench::Window;
using kestrune::testing::child_processes;
using kestrune::testing::open_descriptor_count;
using kestrune::testing::process_name;
using kestrune::testing::status_kib;
using kestrune::testing::WebDriverSession;
using namespace std::chrono_literals;

// The two process ids a window's measurements are read from; -1 means not found.
struct Processes {
    pid_t host = -1;
    pid_t web = -1;
};

// The program the driver started and its web process.
Processes processes_of(const Window& window) {
    // The driver's last listed child is taken as the host. Among the host's children, the last one
    // whose name starts with the fifteen-character prefix is taken as the web process; fifteen
    // characters is where Linux cuts process names short.
    Processes found;
    for (pid_t child : child_processes(window.driver->pid()))
        found.host = child;
    for (pid_t child : child_processes(found.host))
        if (process_name(child).starts_with("WebKitWebProces"))
            found.web = child;
    return found;
}

// The program's children that are not WebKit's processes: the terminals' shells.
std::size_t shells_of(pid_t host) {
    std::size_t count = 0;
    // Every child whose name does not start with WebKit counts as one shell.
    for (pid_t child : child_processes(host))
        count += !process_name(child).starts_with("WebKit");
    return count;
}

long long rss_bytes(pid_t pid) {
    // Multiplies status_kib's VmRSS figure for the process by 1024 to give bytes, which the
    // reports divide by mib.
    return static_cast<long long>(status_kib("VmRSS", std::to_string(pid))) * 1024;
}

// User and system time of `pid`, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The process name in parentheses may contain spaces, so fields are counted from the last ')'.
    // The text two characters after it is field 3, and fields 14 and 15 are the user and system
    // clock ticks.
    const auto close = line.rfind(')');
    // A process that has gone gives an empty line and 0 seconds.
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    // Converts clock ticks to seconds: at 100 ticks a second, 150 user and 100 system ticks give
    // 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Adds to the load check that the app element says it is ready and that the desktop object and the
// framework internals exist, since the scripts below call them.
Window open_window(const std::string& program) {
    return open_window(program, "document.getElementById('app').dataset.ready === 'true' && "
                                "window.desktop && window.__AERIE_INTERNALS__ !== undefined");
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank by truncation: of 11 sorted values, 0.5 picks index 5 and 0.99 picks index 9
    // (9.9 cut down). The values arrive by copy, so sorting them leaves the caller's vector alone.
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Divisor for printing byte counts as MiB.
constexpr double mib = 1 << 20;

// Starts `count` busy sessions running `command` (with "NN" replaced by the session's number)
// and one idle session whose echo is probed every 100 ms.
constexpr const char* start_flood = R"JS(
  const [count, command] = arguments;
  const invoke = window.__AERIE_INTERNALS__.invoke;
  const flood = window.__flood = { bytes: {}, ids: [], idle: null, echoes: [], waiting: null };
  await window.__AERIE__.event.listen("terminal:data", (e) => {
    const { sessionId, data } = e.payload;
    flood.bytes[sessionId] = (flood.bytes[sessionId] || 0) + data.length;
    if (sessionId === flood.idle && flood.waiting) {
      const arrived = flood.waiting;
      flood.waiting = null;
      arrived();
    }
  });
  for (let i = 0; i < count; i++) flood.ids.push(await invoke("terminal_create_session", {}));
  flood.idle = await invoke("terminal_create_session", {});
  await new Promise((r) => setTimeout(r, 1500));
  for (const [i, id] of flood.ids.entries())
    invoke("terminal_send_input", { sessionId: id, data: command.replace("NN", String(i)) + "\r" });
  flood.bytes = {};
  flood.start = performance.now();
  (async () => {
    for (let n = 0; !flood.stop; n++) {
      await new Promise((r) => setTimeout(r, 100));
      const arrived = new Promise((r) => { flood.waiting = r; });
      const sent = performance.now();
      invoke("terminal_send_input", { sessionId: flood.idle, data: n % 2 ? "\x7f" : "x" });
      const late = await Promise.race([arrived.then(() => false),
                                       new Promise((r) => setTimeout(() => r(true), 5000))]);
      if (!flood.stop) flood.echoes.push(late ? 5000 : performance.now() - sent);
    }
  })();
  return true;
)JS";

// Sums the bytes the page's listener has seen. The sampling loop runs it only to learn whether the
// page still answers, and ignores the value.
constexpr const char* flood_total = R"JS(
  return Object.values(window.__flood.bytes).reduce((a, b) => a + b, 0);
)JS";

// Kills every session at once; each answer (or "unanswered" after 10 s) with its time.
constexpr const char* end_flood = R"JS(
  const flood = window.__flood;
  flood.stop = true;
  const seconds = (performance.now() - flood.start) / 1000;
  const bytes = flood.ids.map((id) => flood.bytes[id] || 0);
  const invoke = window.__AERIE_INTERNALS__.invoke;
  const started = performance.now();
  const answers = await Promise.all([...flood.ids, flood.idle].map(async (id) => {
    const answer = await Promise.race([
      invoke("terminal_kill_session", { sessionId: id }).catch((e) => String(e)),
      new Promise((r) => setTimeout(() => r("unanswered"), 10000))]);
    return [answer, performance.now() - started];
  }));
  return { seconds, bytes, echoes: flood.echoes, answers };
)JS";

// Filled by flood. alive turns false once a process vanishes or the page stops answering.
// shells_gone_s and cut_short_after_s stay at -1 when what they time never happened.
struct FloodFigures {
    bool alive = true;
    double seconds = 0;
    // Bytes per second that reached the page's listener over all busy sessions; the idle session
    // is left out.
    double total_rate = 0;
    // The busiest session's bytes divided by the least busy session's bytes; 0 when some session
    // got nothing.
    double share_spread = 0;
    double echo_p50 = 0;
    double echo_p99 = 0;
    // The host's peak resident memory above its memory at start, in bytes.
    long long host_growth = 0;
    std::size_t web_descriptors = 0;
    // Kill answers that were exactly true. kills counts every answer, including the idle
    // session's.
    std::size_t kills_true = 0;
    std::size_t kills = 0;
    double slowest_kill_ms = 0;
    // Seconds from the kill answers to the moment the host has no shell left; -1 if shells still
    // remain after 20 s.
    double shells_gone_s = -1;
    // The flood was ended early, the window host having grown past `host_growth_limit`.
    double cut_short_after_s = -1;
};

// Ten times the goal: past it the flood is ended, so that a build that grows without bound
// does not take the machine's memory from everything else on it.
constexpr long long host_growth_limit = 2048LL << 20;

// Opens a fresh window on every call, so each flood starts with a newly started host, whose memory
// at that point is the base for growth.
FloodFigures flood(const std::string& program, int sessions, const std::string& command,
                   std::chrono::seconds duration) {
    Window window = open_window(program);
    WebDriverSession& page = *window.session;
    const Processes start = processes_of(window);
    const long long host_start = rss_bytes(start.host);
    FloodFigures figures;
    // The script runs inside an async function whose result, or error text, goes to WebDriver's
    // callback, arguments[2] after count and command. A failed start ends the whole benchmark.
    if (!page.execute_async("const done = arguments[2]; (async () => {" + std::string(start_flood) +
                                "})().then(done, (e) => done(String(e)));",
                            Json::array({sessions, command})))
        fail("the flood did not start");
    long long host_peak = host_start;
    const auto began = std::chrono::steady_clock::now();
    // Samples once a second. A vanished host or web process marks the page dead, growth past the
    // limit ends the flood early, and the web process's descriptor count keeps its peak.
    while (std::chrono::steady_clock::now() - began < duration) {
        std::this_thread::sleep_for(1s);
        const Processes now = processes_of(window);
        if (now.web < 0 || now.host < 0) {
            figures.alive = false;
            break;
        }
        host_peak = std::max(host_peak, rss_bytes(now.host));
        if (host_peak - host_start > host_growth_limit) {
            figures.cut_short_after_s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            break;
        }
        figures.web_descriptors = std::max(figures.web_descriptors, open_descriptor_count(now.web));
        // On whole seconds that are a multiple of five, the page is asked for its total only to
        // see that it still answers; a failed call marks it dead.
        if (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                             began)
                    .count() %
                5 ==
            0)
            figures.alive = figures.alive && page.run_async(flood_total).ok();
        if (!figures.alive)
            break;
    }
    figures.host_growth = host_peak - host_start;
    // A dead page is not asked to end the flood. The null Json then fails the object check below,
    // which returns the figures gathered so far.
    auto ended = figures.alive ? page.run_async(end_flood) : aerie::Result<Json>(Json());
    // The clock for the shells' exit starts once all the kill answers are back.
    const auto killed = std::chrono::steady_clock::now();
    if (!ended || !ended->is_object()) {
        figures.alive = false;
        return figures;
    }
    figures.seconds = (*ended)["seconds"].get<double>();
    std::vector<double> shares;
    double total = 0;
    for (const Json& bytes : (*ended)["bytes"]) {
        shares.push_back(bytes.get<double>());
        total += bytes.get<double>();
    }
    // Bytes divided by the page's own measured seconds; with no busy session the total is 0.
    figures.total_rate = total / figures.seconds;
    if (!shares.empty()) {
        const auto [least, most] = std::minmax_element(shares.begin(), shares.end());
        // For shares of 2 MB and 3 MB the spread is 1.5; a session that got no bytes makes it 0.
        figures.share_spread = *least > 0 ? *most / *least : 0;
    }
    const auto echoes = (*ended)["echoes"].get<std::vector<double>>();
    figures.echo_p50 = percentile(echoes, 0.5);
    figures.echo_p99 = percentile(echoes, 0.99);
    // Each answer is a pair of the result and the milliseconds since the kills began. Only a
    // result equal to true counts in kills_true; "unanswered" and error strings count only in
    // kills.
    for (const Json& answer : (*ended)["answers"]) {
        ++figures.kills;
        figures.kills_true += answer[0] == true;
        figures.slowest_kill_ms = std::max(figures.slowest_kill_ms, answer[1].get<double>());
    }
    // The host id is read once, and its children are then polled every 50 ms for up to 20 s.
    const Processes now = processes_of(window);
    while (std::chrono::steady_clock::now() - killed < 20s) {
        if (shells_of(now.host) == 0) {
            figures.shells_gone_s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return figures;
}

// A flood cut short prints its own line first and, if the page lived, the full figures after it. A
// dead page prints only the memory growth and descriptor peak.
void report_flood(const char* what, const FloodFigures& f) {
    if (f.cut_short_after_s >= 0)
        std::printf("%s: ended after %.0f s, the window host having grown by %.0f MiB\n", what,
                    f.cut_short_after_s, static_cast<double>(f.host_growth) / mib);
    if (!f.alive) {
        std::printf("%s: the page died (figures so far: window host +%.0f MiB, web process up to "
                    "%zu descriptors)\n",
                    what, static_cast<double>(f.host_growth) / mib, f.web_descriptors);
        return;
    }
    // The goals are fixed text in the line; no figure is compared against them here.
    std::printf("%s: %.1f MB/s to the page in all over %.0f s, busiest/least busy session %.2f x "
                "(goal: <= 2 x); window host +%.0f MiB (goal: <= +200 MiB); web process up to "
                "%zu descriptors (goal: < 200); idle session's echo median %.0f ms, p99 %.0f ms "
                "(goal: p99 < 100 ms); kills answered true %zu of %zu, the slowest after %.0f ms "
                "(goal: all within 2 s); every shell gone %s\n",
                what, f.total_rate / 1e6, f.seconds, f.share_spread,
                static_cast<double>(f.host_growth) / mib, f.web_descriptors, f.echo_p50, f.echo_p99,
                f.kills_true, f.kills, f.slowest_kill_ms,
                f.shells_gone_s < 0
                    ? "not within 20 s"
                    : ("after " + std::to_string(static_cast<int>(f.shells_gone_s * 1000)) + " ms")
                          .c_str());
}

// Shows the terminal tab, sets a known prompt, and installs the page-side checker of what
// reaches the tab's session: numbers 1 to `last` one after the other, the echo of a command
// typed meanwhile (where the terminal echoed it) taken out, then the command's output. It also
// counts the writes the emulator throws away.
constexpr const char* open_terminal_tab = R"JS(
  document.querySelector('[data-screen="terminal"]').click();
  for (let i = 0; i < 600 && !document.querySelector('.terminal-pane.active .xterm-helper-textarea'); i++)
    await new Promise((r) => setTimeout(r, 50));
  const NativeError = window.Error;
  window.__discarded = 0;
  window.Error = new Proxy(NativeError, {
    construct(target, args, newTarget) {
      if (String(args[0]).includes("discarded")) window.__discarded++;
      return Reflect.construct(target, args, newTarget);
    },
  });
  const pane = document.querySelector('.terminal-pane.active');
  const input = pane.querySelector('.xterm-helper-textarea');
  window.__type = (data) => {
    input.focus();
    input.dispatchEvent(new InputEvent('input', { data, inputType: 'insertText' }));
  };
  window.__screen = () => [...pane.querySelectorAll('.xterm-rows > div')].map((row) => row.textContent);
  const session = pane.dataset.session;
  // Each event is one piece of the terminal's output, so checking that every piece goes on
  // where the last one ended (its first and last numbers, its count of lines and its bytes)
  // checks every number at little cost.
  const consume = (check, data) => {
    let text = check.carry + data;
    check.carry = "";
    if (!check.echoTaken) {
      const at = text.indexOf(check.echo);
      if (at >= 0) {
        text = text.slice(0, at) + text.slice(at + check.echo.length);
        check.echoTaken = true;
      }
    }
    if (check.next > check.last) {
      if (text.includes(check.output)) check.arrived = check.arrived || performance.now();
      else check.carry = text.slice(-check.output.length);
      return;
    }
    if (check.next === 1) {
      // The first number follows the command line and the shell's mode switch.
      const at = text.indexOf("\r1\r\n");
      if (at < 0) {
        check.carry = text.slice(-3);
        return;
      }
      text = text.slice(at + 1);
    }
    const end = text.lastIndexOf("\r\n");
    if (end < 0) {
      check.carry = text;
      return;
    }
    check.carry = text.slice(end + 2);
    const complete = text.slice(0, end);
    let lines = 1;
    for (let at = complete.indexOf("\r\n"); at >= 0; at = complete.indexOf("\r\n", at + 2)) lines++;
    const firstEnd = complete.indexOf("\r\n");
    const first = firstEnd < 0 ? complete : complete.slice(0, firstEnd);
    const lastAt = complete.lastIndexOf("\r\n");
    const lastLine = lastAt < 0 ? complete : complete.slice(lastAt + 2);
    if (check.next + lines - 1 <= check.last && first === String(check.next) &&
        (lines === 1 || lastLine === String(check.next + lines - 1))) {
      check.bytes += complete.length + 2;
      check.next += lines;
    } else {
      const all = complete.split("\r\n");
      for (let i = 0; i < all.length; i++) {
        if (check.next > check.last) {
          check.carry = [...all.slice(i), check.carry].join("\r\n");
          break;
        }
        if (all[i] !== String(check.next)) {
          check.failure = `${all[i]} where ${check.next} belongs`;
          return;
        }
        check.bytes += all[i].length + 2;
        check.next++;
      }
    }
    if (check.next > check.last && check.carry.includes(check.output))
      check.arrived = performance.now();
  };
  await window.__AERIE__.event.listen("terminal:data", (e) => {
    const check = window.__check;
    if (check && e.payload.sessionId === session && !check.failure) consume(check, e.payload.data);
  });
  window.__type("PS1='flood-prompt$ '\r");
  return session;
)JS";

// Starts one run of `seq 1 <last>` and a command typed at once after it.
constexpr const char* start_drawn_run = R"JS(
  const [last] = arguments;
  let expectedBytes = 0;
  for (let digits = 1, from = 1; from <= last; digits++, from *= 10)
    expectedBytes += (Math.min(last, from * 10 - 1) - from + 1) * (digits + 2);
  window.__check = { carry: "", next: 1, last, bytes: 0, expectedBytes, echo: "echo typed-$((6*7))\r\n",
                     echoTaken: false, output: "typed-42", failure: null, arrived: 0,
                     discardedBefore: window.__discarded, started: performance.now() };
  window.__type(`seq 1 ${last}\r`);
  window.__type("echo typed-$((6*7))\r");
  return true;
)JS";

// Polled each second by drawn_flood. It returns the failure text, the highest number checked in
// order so far, and whether the typed command's output came after the numbers.
constexpr const char* drawn_run_progress = R"JS(
  const check = window.__check;
  return { failure: check.failure, reached: check.next - 1, arrived: check.arrived > 0 };
)JS";

// Waits until the last number and the command's output are drawn, then clears the screen.
constexpr const char* finish_drawn_run = R"JS(
  const check = window.__check;
  let drawn = 0;
  while (check.arrived && performance.now() - check.arrived < 30000) {
    const rows = window.__screen().map((row) => row.trim());
    if (rows.includes(String(check.last)) && rows.includes(check.output)) {
      drawn = performance.now();
      break;
    }
    await new Promise((r) => requestAnimationFrame(r));
  }
  if (!check.failure && check.next > check.last && check.bytes !== check.expectedBytes)
    check.failure = `${check.bytes} bytes of numbers where ${check.expectedBytes} belong`;
  window.__type("clear\r");
  await new Promise((r) => setTimeout(r, 300));
  const since = (at) => (at ? (at - check.started) / 1000 : -1);
  return { failure: check.failure, reached: check.next - 1, arrived: since(check.arrived),
           drawn: since(drawn), discarded: window.__discarded - check.discardedBefore };
)JS";

// Ctrl+C while the tab draws a flood: the time from the key to the prompt drawn, after which
// the screen must not change for a second.
constexpr const char* interrupted_run = R"JS(
  window.__check = null;
  window.__type("seq 1 100000000\r");
  const started = performance.now();
  while (performance.now() - started < 20000 &&
         !window.__screen().some((row) => /^[0-9]{7}$/.test(row.trim())))
    await new Promise((r) => setTimeout(r, 20));
  await new Promise((r) => setTimeout(r, 1000));
  const pressed = performance.now();
  window.__type("\x03");
  let stopped = 0;
  while (performance.now() - pressed < 30000) {
    const rows = window.__screen().map((row) => row.trimEnd()).filter((row) => row);
    if (rows.length && rows[rows.length - 1] === "flood-prompt$" && rows.some((row) => row.includes("^C"))) {
      stopped = performance.now();
      break;
    }
    await new Promise((r) => requestAnimationFrame(r));
  }
  const seen = window.__screen().join("\n");
  await new Promise((r) => setTimeout(r, 1000));
  const still = window.__screen().join("\n") === seen;
  window.__type("clear\r");
  return { stopped: stopped ? stopped - pressed : -1, still };
)JS";

// Uses one window for all runs. The web process's memory is measured after 2 s of settling and
// again 5 s after the Ctrl+C run.
void drawn_flood(const std::string& program, int runs) {
    Window window = open_window(program);
    WebDriverSession& page = *window.session;
    // The tab script installs the checker, the typing helper and the prompt that interrupted_run
    // looks for, so it must run before the run scripts.
    auto session = page.run_async(open_terminal_tab);
    if (!session)
        fail("the terminal tab did not open: " + session.error());
    std::this_thread::sleep_for(2s);
    const pid_t web = processes_of(window).web;
    const long long web_start = rss_bytes(web);
    int whole = 0;
    std::vector<double> drawn;
    for (int run = 0; run < runs; ++run) {
        // The run script is wrapped in an arrow function so that its return works. Inside it,
        // arguments refers to the outer arguments, which carry 16000000 as last.
        if (!page.execute("return (() => {" + std::string(start_drawn_run) + "})(...arguments);",
                          Json::array({16000000})))
            fail("the run did not start");
        // A run may take minutes on a slow display; it has failed once nothing more arrives
        // for a minute.
        long long reached = -1;
        auto progressed = std::chrono::steady_clock::now();
        // Polling stops on a failure, once the output has arrived, when the page does not answer,
        // or after 60 s with no change in the reached number.
        for (;;) {
            std::this_thread::sleep_for(1s);
            auto progress = page.run_async(drawn_run_progress);
            if (!progress || !progress->is_object() || !(*progress)["failure"].is_null() ||
                (*progress)["arrived"] == true)
                break;
            // reached starts at -1, and the page never reports less than 0, so the first answer
            // always counts as progress.
            if (const long long now = (*progress)["reached"].get<long long>(); now != reached) {
                reached = now;
                progressed = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - progressed > 60s) {
                break;
            }
        }
        // The run is finished even after a stall or failure, so its figures are printed and the
        // screen is cleared before the next run.
        auto outcome = page.run_async(finish_drawn_run);
        if (!outcome || !outcome->is_object()) {
            std::printf("  run %d: the page did not answer (%s)\n", run + 1,
                        outcome ? outcome->dump().c_str() : outcome.error().c_str());
            break;
        }
        const Json& o = *outcome;
        // A run is complete only with no failure, all 16000000 numbers reached, the output both
        // arrived and drawn (-1 means never), and no discarded writes. Only complete runs enter
        // the median.
        const bool complete = o["failure"].is_null() && o["reached"] == 16000000 &&
                              o["arrived"].get<double>() > 0 && o["drawn"].get<double>() > 0 &&
                              o["discarded"] == 0;
        whole += complete;
        if (complete)
            drawn.push_back(o["drawn"].get<double>());
        std::printf("  run %d: %s; numbers in order up to %lld, command output reached the tab "
                    "after %.1f s, drawn after %.1f s, writes thrown away by the emulator %lld\n",
                    run + 1,
                    complete ? "complete"
                             : ("INCOMPLETE" + (o["failure"].is_null()
                                                    ? std::string()
                                                    : " (" + o["failure"].get<std::string>() + ")"))
                                   .c_str(),
                    o["reached"].get<long long>(), o["arrived"].get<double>(),
                    o["drawn"].get<double>(), o["discarded"].get<long long>());
    }
    // With no complete run, the median prints as 0 from percentile's empty case.
    std::printf("seq 1 16000000 and a typed command in the terminal tab: %d of %d runs drawn "
                "whole and in order (goal: all), median %.1f s each\n",
                whole, runs, percentile(drawn, 0.5));
    // Runs in the same tab and window once the drawn runs are over.
    auto interrupted = page.run_async(interrupted_run);
    if (interrupted && interrupted->is_object())
        std::printf("Ctrl+C during a flood in the tab: the drawing stopped %.0f ms after the key "
                    "(goal: < 500 ms)%s\n",
                    (*interrupted)["stopped"].get<double>(),
                    (*interrupted)["still"] == true ? "" : ", but the screen went on changing");
    else
        std::printf("Ctrl+C during a flood in the tab: the page did not answer\n");
    std::this_thread::sleep_for(5s);
    // Measured on the web process id found before the runs, 5 s after the Ctrl+C run.
    const long long web_end = rss_bytes(web);
    std::printf("web process memory: %.0f MiB before the runs, %.0f MiB 5 s after them, %+.0f MiB "
                "(goal: within 100 MiB)\n",
                static_cast<double>(web_start) / mib, static_cast<double>(web_end) / mib,
                static_cast<double>(web_end - web_start) / mib);
}

// Opens the tab, lets it settle for 15 s, then compares processor time across 10 s for both
// processes.
void idle_terminal(const std::string& program) {
    Window window = open_window(program);
    if (!window.session->run_async(open_terminal_tab))
        fail("the terminal tab did not open");
    std::this_thread::sleep_for(15s);
    const Processes p = processes_of(window);
    const double web_before = cpu_seconds(p.web), host_before = cpu_seconds(p.host);
    std::this_thread::sleep_for(10s);
    // Seconds used over 10 s, as a percentage of one core: 0.05 s used gives 0.5 %.
    const double web = (cpu_seconds(p.web) - web_before) / 10 * 100;
    const double host = (cpu_seconds(p.host) - host_before) / 10 * 100;
    std::printf("idle focused terminal tab, from 15 s to 25 s after the last input: web process "
                "%.1f %% of a core, window host %.1f %% (goal: < 1 %%)\n",
                web, host);
}

} // namespace

int main(int argc, char** argv) {
    std::string only;
    int runs = 10;
    // Options come in pairs before the program: each pass takes a flag and its value. The loop
    // stops at the first argument that does not start with --, or when fewer than two arguments
    // remain.
    for (; argc > 2 && std::string(argv[1]).starts_with("--"); argc -= 2, argv += 2) {
        if (std::string(argv[1]) == "--only")
            only = argv[2];
        else if (std::string(argv[1]) == "--runs")
            runs = std::atoi(argv[2]);
        else
            fail("unknown option " + std::string(argv[1]));
    }
    // A remaining argument names the program to measure; otherwise the program set at build time
    // is used.
    const std::string program = argc > 1 ? argv[1] : KESTRUNE_PROGRAM;
    // Line buffering makes each report appear as soon as it is printed, even into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("== %s\n", program.c_str());
    // The flood with no busy session gives the echo's reference. It runs with the floods or alone
    // under --only reference.
    if (only.empty() || only == "floods" || only == "reference")
        report_flood("no busy session (the echo's reference) for 10 s", flood(program, 0, "", 10s));
    if (only.empty() || only == "floods") {
        report_flood("1 session of yes for 10 s",
                     flood(program, 1, "yes flowing-line-NN-0123456789abcdef", 10s));
        report_flood("10 sessions of yes for 60 s",
                     flood(program, 10, "yes flowing-line-NN-0123456789abcdef", 60s));
        // An echo loop in place of yes, for fifty sessions at once.
        report_flood(
            "50 sessions of an echo loop for 60 s",
            flood(program, 50, "while :; do echo flowing-line-NN-0123456789abcdef; done", 60s));
    }
    // The drawn flood and the idle check each open a window of their own.
    if (only.empty() || only == "drawn")
        drawn_flood(program, runs);
    if (only.empty() || only == "idle")
        idle_terminal(program);
}
