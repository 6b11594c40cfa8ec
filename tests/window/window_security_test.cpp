/*
 * Checks that only the application's own documents can use the bridge. Cross-origin and sandboxed
 * frames, a foreign page that replaced the application's page in history, and posts to the former
 * call path get no channel, no events and no answers. The application's page must regain them
 * after going back. Further tests check that a huge post leaves the program's peak memory nearly
 * flat, and that calls and events of any size work while WebKit's web processes run inside
 * bubblewrap.
 */
#include "process_status.hpp"
#include "window_session.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace kestrune::testing {
namespace {

using aerie::Json;

// A post to the framework's former call path, as any page can make it; it gives the status,
// or "failed" when the request never got an answer.
constexpr const char* post_to_call_path = R"JS(
  const postCall = (event, headers, body) =>
    fetch("aerie://localhost/.aerie/ipc/plugin%3Aevent%7Cemit", {
      method: "POST",
      headers: Object.assign({ "Content-Type": "application/json" }, headers),
      body: body || JSON.stringify({ event, payload: "got through" }),
    }).then((r) => r.status, () => "failed");
)JS";

// The frame is a data: URL, so its origin is opaque. It records whether the globals exist and
// whether reaching into top throws, plants a forged channel and callback table, tries two posts,
// and then signals the parent. The parent emits three events, waits 300 ms for any stray delivery,
// and then asks for the report.
TEST_F(WindowTest, CrossOriginFramesCanNeitherCallNorReceiveEvents) {
    Json outcome = page(std::string(post_to_call_path) + R"JS(
      const api = window.__AERIE__;
      const probes = [];
      await api.event.listen("frame-probe", (e) => probes.push(e.payload));
      // The frame forges the page's callback table, then reports what it could reach.
      const frameScript = `
        const report = { channel: typeof window.__AERIE_CHANNEL__,
                         internals: typeof window.__AERIE_INTERNALS__ };
        try { report.top = typeof top.__AERIE_INTERNALS__.invoke; } catch (e) { report.top = e.name; }
        try { report.topChannel = typeof top.__AERIE_CHANNEL__.invoke; }
        catch (e) { report.topChannel = e.name; }
        const received = [];
        window.__AERIE_CHANNEL__ = { document: 1 };
        window.__AERIE_INTERNALS__ = { runCallback: (id, envelope) => received.push(envelope) };
        ${postCall.toString().replace(/^/, "const postCall = ")};
        Promise.all([postCall("frame-probe", {}),
                     postCall("frame-probe", { "Aerie-Invoke-Key": "${"0".repeat(64)}" })])
          .then(([withoutKey, withKey]) => {
            report.withoutKey = withoutKey;
            report.withKey = withKey;
            parent.postMessage("posted", "*");
            addEventListener("message", () => {
              report.received = received.length;
              parent.postMessage(report, "*");
            });
          });`;
      const frame = document.createElement("iframe");
      frame.src = "data:text/html," + encodeURIComponent("<script>" + frameScript + "</scr" + "ipt>");
      const messages = [];
      let wake = null;
      addEventListener("message", (m) => { messages.push(m.data); if (wake) wake(); });
      const next = () => new Promise((resolve) => { wake = resolve; });
      document.body.appendChild(frame);
      await next();
      // Events while the frame listens with its forged table, then the report.
      for (let i = 0; i < 3; i++) await api.event.emit("frame-probe", "event " + i);
      await new Promise((resolve) => setTimeout(resolve, 300));
      frame.contentWindow.postMessage("report", "*");
      await next();
      frame.remove();
      return { frame: messages[1], probes };
    )JS");
    // messages[0] is the frame's "posted" signal; messages[1] is its report.
    const Json& frame = outcome["frame"];
    EXPECT_EQ(frame["channel"], "undefined") << outcome.dump();
    EXPECT_EQ(frame["internals"], "undefined");
    EXPECT_EQ(frame["top"], "SecurityError");
    EXPECT_EQ(frame["topChannel"], "SecurityError");
    // Both posts end as network errors rather than with a status, with or without the key header.
    EXPECT_EQ(frame["withoutKey"], "failed");
    EXPECT_EQ(frame["withKey"], "failed");
    // None of the three events reached the forged runCallback.
    EXPECT_EQ(frame["received"], 0);
    // Only the page's own three events reached its listener; no call of the frame ran.
    EXPECT_EQ(outcome["probes"], Json({"event 0", "event 1", "event 2"}));
}

TEST_F(WindowTest, OnlyDocumentsOfTheApplicationsSecurityOriginGetTheChannel) {
    // Frames of the application's own address: sandboxed without allow-same-origin, the
    // document has an opaque origin of its own and is a stranger to the application.
    struct Frame {
        const char* sandbox;
        bool gets_channel;
    };
    // Every frame loads the application's own address; only the sandbox attribute differs, and
    // null means no attribute at all.
    const Frame frames[] = {
        {"allow-scripts", false},
        {"allow-scripts allow-forms allow-popups", false},
        {"allow-scripts allow-same-origin", true},
        {nullptr, true},
    };
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("frame-origin-" + std::to_string(getpid()));
    // Cleared first so that the directory checks below reflect this run only.
    std::filesystem::remove_all(folder);
    Json sandboxes = Json::array();
    for (const Frame& frame : frames)
        sandboxes.push_back(frame.sandbox ? Json(frame.sandbox) : Json());
    Json loaded = page("const sandboxes = " + sandboxes.dump() + R"JS(;
      await Promise.all(sandboxes.map((sandbox, i) => new Promise((resolve) => {
        const frame = document.createElement("iframe");
        if (sandbox !== null) frame.setAttribute("sandbox", sandbox);
        frame.onload = resolve;
        frame.src = "aerie://localhost/index.html?frame=" + i;
        document.body.appendChild(frame);
      })));
      return document.querySelectorAll("iframe").length;
    )JS");
    // All four frames must have loaded before they are entered by index.
    ASSERT_EQ(loaded, std::size(frames));

    for (std::size_t i = 0; i < std::size(frames); ++i) {
        // Frame i is the i-th appended iframe, because the frames were appended in array order.
        ASSERT_TRUE(session().switch_to_frame(static_cast<int>(i)));
        // Each frame gets its own folder, so a directory made by one frame cannot satisfy another
        // frame's check.
        const std::string made = (folder / std::to_string(i)).string();
        // Only a document that has the channel tries fs_create_dir, and it calls the channel
        // directly rather than going through invoke.
        Json seen = page("const dirPath = " + Json(made).dump() + R"JS(;
          const report = { origin: self.origin, channel: typeof window.__AERIE_CHANNEL__ };
          try { report.parent = typeof parent.__AERIE_CHANNEL__.invoke; }
          catch (e) { report.parent = e.name; }
          if (window.__AERIE_CHANNEL__)
            report.call = await window.__AERIE_CHANNEL__.invoke(
              "fs_create_dir", JSON.stringify({ dirPath }), [["content-type", "application/json"]])
              .then(() => "answered", (e) => "refused: " + e);
          return report;
        )JS");
        // Switching back to the top before the checks keeps the next round's frame index relative
        // to the page, even after a failed expectation.
        ASSERT_TRUE(session().switch_to_top());
        const char* sandbox = frames[i].sandbox ? frames[i].sandbox : "no sandbox";
        // Documents that get the channel must have the application's origin and actually make the
        // folder. The others report the opaque origin "null" and leave no folder.
        if (frames[i].gets_channel) {
            EXPECT_EQ(seen["origin"], "aerie://localhost") << sandbox << ": " << seen.dump();
            EXPECT_EQ(seen["channel"], "object") << sandbox;
            EXPECT_EQ(seen["call"], "answered") << sandbox;
            EXPECT_TRUE(std::filesystem::is_directory(made)) << sandbox;
        } else {
            EXPECT_EQ(seen["origin"], "null") << sandbox << ": " << seen.dump();
            EXPECT_EQ(seen["channel"], "undefined") << sandbox;
            EXPECT_EQ(seen["parent"], "SecurityError") << sandbox;
            EXPECT_FALSE(std::filesystem::exists(made)) << sandbox;
        }
    }
    std::filesystem::remove_all(folder);
}

// The shell's output is due about a second after the input, while the foreign page is showing.
// Because of $((6*7)), the text ending in 42 can appear only in the shell's output, never in the
// echoed input.
TEST_F(WindowTest, AForeignPageGetsNoBridgeAndNoEventsAndHistoryBringsThemBack) {
    // A shell that prints later, while another page shows.
    Json started = page(R"JS(
      const api = window.__AERIE__;
      window.__seen = [];
      window.__kept = "the same page";
      await api.event.listen("terminal:data", (e) => window.__seen.push(e.payload.data));
      const id = await window.__AERIE_INTERNALS__.invoke("terminal_create_session", {});
      await window.__AERIE_INTERNALS__.invoke("terminal_send_input", {
        sessionId: id, data: "sleep 1; echo far-away-$((6*7))\n" });
      return { id, document: window.__AERIE_CHANNEL__.document };
    )JS");
    // Asserted because the id is spliced into a later script.
    ASSERT_TRUE(started["id"].is_string()) << started.dump();

    // The foreign page forges the channel of the document it replaced.
    const std::string forged =
        "window.__AERIE_CHANNEL__={document:" + started["document"].dump() +
        "};window.__got=[];window.__AERIE_INTERNALS__={runCallback:(i,e)=>__got.push(e)};";
    // The foreign page is a data: URL whose script plants the replaced document's channel value
    // and a callback table that records anything delivered to it.
    ASSERT_TRUE(session().navigate("data:text/html,<title>elsewhere</title><script>" + forged +
                                   "</script>"));
    ASSERT_TRUE(session().wait_until("return document.title === 'elsewhere'"));
    // Waiting 2.5 s lets the shell's one-second sleep finish, so its output would have reached the
    // page by now if the bridge still delivered it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Json foreign = page(std::string(post_to_call_path) + R"JS(
      return { got: window.__got.length, withoutKey: await postCall("foreign", {}),
               withMadeUpKey: await postCall("foreign", { "Aerie-Invoke-Key": "0".repeat(64) }) };
    )JS");
    // Nothing reached the forged callback table, and neither post got through.
    EXPECT_EQ(foreign["got"], 0) << foreign.dump();
    EXPECT_EQ(foreign["withoutKey"], "failed");
    EXPECT_EQ(foreign["withMadeUpKey"], "failed");

    // Back through history, the page returns with its script context and hears its shell again.
    auto went_back = session().back();
    ASSERT_TRUE(went_back) << went_back.error();
    auto restored = session().wait_until("return window.__AERIE__ !== undefined");
    ASSERT_TRUE(restored) << restored.error();
    Json back = page(R"JS(
      const kept = window.__kept;
      const before = window.__seen.join("");
      await window.__AERIE_INTERNALS__.invoke("terminal_send_input", {
        sessionId: )JS" +
                     started["id"].dump() +
                     R"JS(, data: "echo back-$((6*7))\n" });
      const start = Date.now();
      while (!window.__seen.join("").includes("back-42") && Date.now() - start < 20000)
        await new Promise((resolve) => setTimeout(resolve, 50));
      return { kept, missedWhileAway: before.includes("far-away-42"),
               heard: window.__seen.join("").includes("back-42") };
    )JS");
    // __kept surviving shows that the same script context came back rather than a fresh load.
    EXPECT_EQ(back["kept"], "the same page") << back.dump();
    // The output printed while the page was away was not replayed on its return.
    EXPECT_EQ(back["missedWhileAway"], false);
    EXPECT_EQ(back["heard"], true);
}

TEST_F(WindowTest, AHugePostToTheOldCallPathLeavesTheProgramsMemoryFlat) {
    const pid_t program = this->program();
    ASSERT_GT(program, 0);
    // VmHWM is the peak resident set size in KiB, read before and after the post.
    const long before = status_kib("VmHWM", std::to_string(program));
    // The body is a buffer of zeros, which the page makes at once: a text of that size takes
    // longer to build and encode than a script may run on a busy machine.
    Json outcome = page(std::string(post_to_call_path) + R"JS(
      return await postCall("huge", {}, new Uint8Array(500 * 1024 * 1024));
    )JS");
    // The post ends as a network error rather than being answered.
    EXPECT_EQ(outcome, "failed");
    const long after = status_kib("VmHWM", std::to_string(program));
    // Growth under 32 MiB of peak memory shows the 500 MiB body was never held whole in the
    // program.
    EXPECT_LT(after - before, 32 * 1024) << before << " KiB before, " << after << " KiB after";
}

// Whether bubblewrap can make a sandbox on this machine (it needs user namespaces or
// privileges).
bool sandbox_available() {
    // Runs bwrap with the root bound read-only around true. Only an exit status of 0 counts as
    // available; any other result, including a missing bwrap, counts as unavailable.
    return std::system("bwrap --ro-bind / / true >/dev/null 2>&1") == 0;
}

// Whether one of the processes under `pid` is a web process started inside bubblewrap.
bool runs_a_sandboxed_web_process(pid_t pid, bool inside_sandbox = false) {
    // Walks the process tree depth first. The flag turns on below any process named bwrap and
    // stays on for all its descendants, so only web processes somewhere beneath bubblewrap count.
    // The name is matched against a 15-character prefix.
    for (pid_t child : child_processes(pid)) {
        const std::string name = process_name(child);
        if (inside_sandbox && name.starts_with("WebKitWebProces"))
            return true;
        if (runs_a_sandboxed_web_process(child, inside_sandbox || name == "bwrap"))
            return true;
    }
    return false;
}

// The program with WebKit's sandbox forced on, so that its web processes run inside
// bubblewrap with the extension.
class SandboxedWindowTest : public WindowTest {
protected:
    // A machine without the sandbox skips the test rather than failing it. The variable is set
    // only around WindowTest::SetUp, so the driver and program started there inherit it, and it is
    // unset afterwards so that later tests start without it.
    void SetUp() override {
        if (!sandbox_available())
            GTEST_SKIP() << "bubblewrap cannot make a sandbox on this machine";
        setenv("WEBKIT_FORCE_SANDBOX", "1", 1);
        WindowTest::SetUp();
        unsetenv("WEBKIT_FORCE_SANDBOX");
    }
};

TEST_F(SandboxedWindowTest, CallsAndEventsOfAnySizeWorkFromInsideTheSandbox) {
    // EXPECT rather than ASSERT, so the calls below are still tried when no sandboxed web process
    // is found.
    EXPECT_TRUE(runs_a_sandboxed_web_process(program()));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("sandboxed-" + std::to_string(getpid()) + ".txt");
    // 300 KiB is past 4 KiB but under 1 MiB, so the read answer travels in a memfd rather than a
    // segment.
    const std::string text(300 * 1024, 's');
    std::ofstream(file, std::ios::binary) << text;
    // Past 4 KiB the emitted payload, the event and the answer each travel in a memfd, past
    // 1 MiB the event in a segment the extension gives back.
    Json outcome = page(R"JS(
      const api = window.__AERIE__;
      const text = "sandboxed \u00fc ".repeat(200000);
      let heard = null;
      await api.event.listen("sandbox-probe", (e) => { heard = e.payload; });
      await api.event.emit("sandbox-probe", text);
      const start = Date.now();
      while (heard === null && Date.now() - start < 20000)
        await new Promise((resolve) => setTimeout(resolve, 20));
      const read = await window.__AERIE_INTERNALS__.invoke("fs_read_file", { filePath: )JS" +
                        Json(file.string()).dump() + R"JS( });
      return { heard: heard === text, read: read.length };
    )JS");
    std::filesystem::remove(file);
    // The event text is 12 UTF-16 units repeated 200,000 times. In UTF-8 that is 2,600,000 bytes,
    // since each repetition holds one two-byte character, so the event crosses 1 MiB.
    EXPECT_EQ(outcome["heard"], true) << outcome.dump();
    // read.length counts UTF-16 units, one per byte of this ASCII file, so it equals the file's
    // byte size.
    EXPECT_EQ(outcome["read"], text.size());
}

} // namespace
} // namespace kestrune::testing
