/*
 * Stress tests for terminal sessions, driven straight through the page's invoke bridge and watched
 * from outside through the process tree. host() is the first child of the driver's process,
 * web_process() is the host's child named like a WebKit web process, and shells() counts the
 * host's other children. The first test floods ten sessions while sampling the host's memory and
 * the web process's descriptors, then kills every session. The second shows that a listener
 * returning a pending promise stalls only its own session's output.
 */
#include "page_test.hpp"
#include "process_status.hpp"

#include <thread>

namespace kestrune::testing {
namespace {

using aerie::Json;

class TerminalFlood : public PageTest {
protected:
    // The program's process, its web process and the terminals' shells.
    pid_t host() { return *child_processes(driver().pid()).begin(); }
    pid_t web_process() {
        for (pid_t child : child_processes(host()))
            if (process_name(child).starts_with("WebKitWebProces"))
                return child;
        // -1 is returned when no child carries that name.
        return -1;
    }
    std::size_t shells() {
        std::size_t count = 0;
        // Every child whose name does not start with "WebKit" is counted as a shell.
        for (pid_t child : child_processes(host()))
            count += !process_name(child).starts_with("WebKit");
        return count;
    }
};

// Ten sessions printing as fast as they can, the page counting what each sends.
TEST_F(TerminalFlood, BusySessionsLeaveTheProgramFlatAndAreKilledAtOnce) {
    const pid_t program = host();
    // This is the host's VmRSS in KiB before any session exists, the baseline for the growth
    // check.
    const long start_kib = status_kib("VmRSS", std::to_string(program));
    // The listener counts bytes for every session but keeps text only for the idle one. The busy
    // sessions each run `yes` with their own line. Their sends are not awaited, so all ten start
    // flooding together, and the idle session is created after them.
    page(R"JS(
      const invoke = window.__AERIE_INTERNALS__.invoke;
      const flood = window.__flood = { bytes: {}, text: {}, ids: [] };
      await window.__AERIE__.event.listen("terminal:data", (e) => {
        const { sessionId, data } = e.payload;
        flood.bytes[sessionId] = (flood.bytes[sessionId] || 0) + data.length;
        if (sessionId === flood.idle) flood.text[sessionId] = (flood.text[sessionId] || "") + data;
      });
      for (let i = 0; i < 10; i++) flood.ids.push(await invoke("terminal_create_session", {}));
      flood.idle = await invoke("terminal_create_session", {});
      for (const [i, id] of flood.ids.entries())
        invoke("terminal_send_input", { sessionId: id, data: `yes flowing-line-${i}\r` });
      return true;
    )JS");

    long peak_kib = start_kib;
    std::size_t peak_descriptors = 0;
    // Sixteen samples 500 ms apart cover about eight seconds of flooding, and only the peaks are
    // kept.
    for (int sample = 0; sample < 16; ++sample) {
        std::this_thread::sleep_for(500ms);
        peak_kib = std::max(peak_kib, status_kib("VmRSS", std::to_string(program)));
        peak_descriptors = std::max(peak_descriptors, open_descriptor_count(web_process()));
    }
    // 200 * 1024 KiB bounds the host's growth at 200 MiB over the baseline.
    EXPECT_LT(peak_kib - start_kib, 200 * 1024) << "the window host's memory grew";
    EXPECT_LT(peak_descriptors, 200u) << "the web process held descriptors";

    // The idle session answers meanwhile, and every busy one has had its share.
    page("window.__AERIE_INTERNALS__.invoke('terminal_send_input', "
         "{ sessionId: window.__flood.idle, data: 'echo idle-$((40+2))\\r' });");
    // Only the shell's arithmetic turns $((40+2)) into 42, so the echoed command line cannot
    // match, only its output can.
    wait("return (window.__flood.text[window.__flood.idle] || '').includes('idle-42');");
    // More than 100000 bytes each shows that no busy session was starved by the others.
    EXPECT_EQ(page("return window.__flood.ids.every((id) => window.__flood.bytes[id] > 100000);"),
              true);

    Json answers = page(R"JS(
      const flood = window.__flood;
      const invoke = window.__AERIE_INTERNALS__.invoke;
      return await Promise.all([...flood.ids, flood.idle].map((sessionId) =>
        invoke("terminal_kill_session", { sessionId })));
    )JS");
    // All eleven sessions, the ten busy ones and the idle one, must report a successful kill.
    EXPECT_EQ(answers, Json(std::vector<bool>(11, true)));
    // The shells get up to 200 × 100 ms, 20 seconds, to leave the process tree.
    for (int waited = 0; waited < 200 && shells() > 0; ++waited)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(shells(), 0u);
}

TEST_F(TerminalFlood, AListenerThatAnswersWithAPromiseHoldsBackItsOwnSessionOnly) {
    // For the held session the listener returns a promise that stays pending until release() is
    // called; for any other session it returns undefined. The held shell prints 500000 lines, then
    // held-42.
    page(R"JS(
      const invoke = window.__AERIE_INTERNALS__.invoke;
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      const flood = window.__flood = { text: {}, release };
      flood.held = await invoke("terminal_create_session", {});
      flood.free = await invoke("terminal_create_session", {});
      await window.__AERIE__.event.listen("terminal:data", (e) => {
        const { sessionId, data } = e.payload;
        flood.text[sessionId] = (flood.text[sessionId] || "") + data;
        return sessionId === flood.held ? held : undefined;
      });
      invoke("terminal_send_input", { sessionId: flood.held,
                                      data: "seq 1 500000; echo held-$((40+2))\r" });
      return true;
    )JS");
    const std::string held = "(window.__flood.text[window.__flood.held] || '')";
    wait("return " + held + ".includes('\\r\\n1000\\r\\n');");
    // The page has taken nothing of that session: beyond a bounded backlog, its shell waits.
    std::this_thread::sleep_for(1s);
    // After a further second, less than 2 MiB has come and the final echo has not, so the shell is
    // blocked.
    EXPECT_EQ(
        page("return " + held + ".length < 2 * 1024 * 1024 && !" + held + ".includes('held-42');"),
        true);

    page("window.__AERIE_INTERNALS__.invoke('terminal_send_input', { sessionId: "
         "window.__flood.free, data: 'echo free-$((40+2))\\r' });");
    // The free session still runs a command and answers while the other is held.
    wait("return (window.__flood.text[window.__flood.free] || '').includes('free-42');");

    // Once it takes what it holds, the rest follows, every number in order.
    page("window.__flood.release();");
    wait("return " + held + ".includes('held-42');");
    // The first line that is "1" (possibly after a carriage return) is found. Each n up to 500000
    // must then sit n - 1 lines later, and the first mismatch is returned as text.
    EXPECT_EQ(page("const lines = " + held +
                   ".split('\\r\\n');"
                   "const first = lines.findIndex((line) => /(^|\\r)1$/.test(line));"
                   "for (let n = 2; n <= 500000; n++)"
                   "  if (lines[first + n - 1] !== String(n)) return `line ${lines[first + n - 1]}"
                   " where ${n} belongs`;"
                   "return 'in order';"),
              "in order");
}

} // namespace
} // namespace kestrune::testing
