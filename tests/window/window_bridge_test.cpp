/*
 * Drives the real program's window through a WebDriver session and checks the page bridge from end
 * to end. It covers how calls through the page's invoke settle, answers of any size (including
 * ones that travel in shared segments), and the return of those segments when pages leave or web
 * processes die. It also checks run records from the installer command, the files served to the
 * page, and the order in which events arrive. Each test hands a script to page(), which runs it as
 * an async function in the page and returns its value as Json. Where segments matter, the test
 * also counts the program's open descriptors under /proc.
 */
#include "window_session.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace kestrune::testing {
namespace {

using aerie::Json;

// Resolves with ["ok", value] or ["rejected", error] for one call of the page's invoke.
constexpr const char* settle = R"JS(
  const settle = (promise) => promise.then((v) => ["ok", v], (e) => ["rejected", e]);
  const invoke = window.__AERIE_INTERNALS__.invoke;
)JS";

TEST_F(WindowTest, OpensTheWindowAndAnswersThePagesCalls) {
    auto title = session().title();
    // ASSERT rather than EXPECT, because the next line dereferences the result, which holds only
    // an error when the title could not be read.
    ASSERT_TRUE(title) << title.error();
    EXPECT_EQ(*title, "Kestrune");
    // The global scripts run after the core script and attach to its API object.
    EXPECT_EQ(page("return Object.keys(window.__AERIE__).slice(0, 2);"), Json({"core", "event"}));
    EXPECT_EQ(page("return typeof window.__AERIE__.dialog;"), "object");

    // settle turns each rejection into an array entry instead of an exception, so all six outcomes
    // come back together. Only the listen call with a proper object and a handler is expected to
    // succeed.
    Json answers = page(std::string(settle) + R"JS(
      return [
        await settle(invoke("no_such_command", { a: 1 })),
        await settle(invoke("")),
        await settle(invoke("plugin:event|listen", { event: "bridge-test", target: { kind: "Any" },
                                                     handler: 1 })),
        await settle(invoke("plugin:event|listen", new Uint8Array([1, 2, 3]))),
        await settle(invoke("plugin:event|listen", { event: "bad name!", handler: 1 })),
        await settle(invoke("plugin:nosuchplugin|thing", {})),
      ];
    )JS");
    // The count is asserted first so that the indexing below cannot run past the array.
    ASSERT_EQ(answers.size(), 6u) << answers.dump();
    EXPECT_EQ(answers[0], Json({"rejected", "Command no_such_command not found"}));
    // For the empty name only the shape is checked: a rejection carrying some string, whatever its
    // wording.
    EXPECT_EQ(answers[1][0], "rejected") << answers[1].dump();
    EXPECT_TRUE(answers[1][1].is_string()) << answers[1].dump();
    EXPECT_EQ(answers[2][0], "ok");
    // A successful listen answers with an unsigned number.
    EXPECT_TRUE(answers[2][1].is_number_unsigned()) << answers[2].dump();
    // A Uint8Array body, an event name with a space and an exclamation mark, and an unknown plugin
    // must each be refused rather than reach a handler.
    EXPECT_EQ(answers[3][0], "rejected") << answers[3].dump();
    EXPECT_EQ(answers[4][0], "rejected") << answers[4].dump();
    EXPECT_EQ(answers[5][0], "rejected") << answers[5].dump();
}

// How many of the reusable segments for large bodies `pid` holds.
int open_segments(pid_t pid) {
    // Counts the descriptors whose link target starts with the segment prefix. The error_code
    // overloads keep this from throwing: a missing /proc folder (as for a pid of -1 from
    // program()) gives an end iterator and 0, and a failed read_symlink gives an empty path that
    // does not count.
    int count = 0;
    std::error_code failed;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, failed))
        count += std::filesystem::read_symlink(fd.path(), failed)
                     .string()
                     .starts_with("/memfd:aerie-segment");
    return count;
}

// The file starts with a byte order mark and carries about 3 MB of text, so both the utf-8 and the
// base64 answers travel as large bodies. Reading it a second time after the base64 answer, then
// making a small listen call, checks that answers following one another through the same segment
// stay separate.
TEST_F(WindowTest, AnswersArriveAsStringsBytesAndValuesOfAnySize) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("answers-" + std::to_string(getpid()) + ".txt");
    const std::string unit = "gr\xc3\xbc\xc3\x9f \"quoted\" \\ line\n";
    const std::string byte_order_mark = "\xef\xbb\xbf";
    // The 23-byte unit doubles seventeen times to 3,014,656 bytes, the first size past 2 MiB.
    std::string text = unit;
    // Over 1 MiB a body travels in a reused segment: answers one after another in the same
    // segment each arrive whole, as their own.
    while (text.size() < 2 * 1024 * 1024)
        text += text;
    std::ofstream(file, std::ios::binary) << byte_order_mark << text;
    // The path is spliced in through Json::dump, so it arrives as a quoted, escaped JavaScript
    // string. The missing file's error is caught and returned as a value. The base64 bytes are
    // decoded with ignoreBOM so that the decoded text keeps its mark, as the utf-8 answer does,
    // and the two can be compared.
    Json seen = page(std::string(settle) + R"JS(
      const filePath = )JS" +
                     Json(file.string()).dump() + R"JS(;
      const small = await invoke("fs_read_file", { filePath: filePath + ".missing" }).catch((e) => e);
      const whole = await invoke("fs_read_file", { filePath, encoding: "utf-8" });
      const base64 = await invoke("fs_read_file", { filePath, encoding: "base64" });
      const decoded = new TextDecoder("utf-8", { ignoreBOM: true }).decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
      const again = await invoke("fs_read_file", { filePath, encoding: "utf-8" });
      const listed = await invoke("plugin:event|listen", { event: "big-answer", handler: 1 });
      return { small, kind: typeof whole, length: whole.length, same: whole === decoded,
               again: again === whole,
               mark: whole.charCodeAt(0), head: whole.slice(1, 22), listed: typeof listed };
    )JS");
    // The file is removed before the checks, so a failed expectation does not leave it behind.
    std::filesystem::remove(file);
    EXPECT_EQ(open_segments(program()), 1) << "each answer's segment is given back and reused";
    EXPECT_EQ(seen["small"], "File does not exist: " + file.string() + ".missing");
    EXPECT_EQ(seen["kind"], "string");
    EXPECT_EQ(seen["same"], true);
    EXPECT_EQ(seen["again"], true);
    // Each 23-byte unit becomes 21 UTF-16 code units, because each of its two two-byte sequences
    // becomes one unit. The 131,072 units give 2,752,512, and the mark adds one, for 2,752,513.
    EXPECT_EQ(seen["length"], text.size() / unit.size() * 21 + 1);
    EXPECT_EQ(seen["mark"], 0xFEFF) << "a text keeps its byte order mark";
    // head is the 21 code units right after the mark; compared as Json, they must equal the unit.
    EXPECT_EQ(seen["head"], unit) << seen.dump();
    EXPECT_EQ(seen["listed"], "number");
}

// Three rounds of leaving with large events and reads in flight come first, then a check that the
// page that came back still works, then killed web processes. Last, the program's segment count
// must fall to zero within three minutes while the program stays alive.
TEST_F(WindowTest, LargeBodiesInFlightWhenThePageLeavesOrItsWebProcessEndsAreAllGivenBack) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("in-flight-" + std::to_string(getpid()) + ".txt");
    // 3 MiB of one ASCII byte is well past the 1 MiB size at which bodies travel in a segment.
    std::ofstream(file, std::ios::binary) << std::string(3 * 1024 * 1024, 'f');
    // Large events and answers still on their way when the page leaves: some reach it before
    // it goes, some are dropped by the window host, some reach it once it has gone.
    const std::string leave = R"JS(
      const api = window.__AERIE__;
      const text = "in flight ".repeat(300000);
      if (!window.__listening) {
        window.__listening = true;
        window.__heard = 0;
        await api.event.listen("in-flight", () => { window.__heard += 1; });
      }
      for (let i = 0; i < 12; i++) {
        api.event.emit("in-flight", text).catch(() => {});
        window.__AERIE_INTERNALS__.invoke("fs_read_file", { filePath: )JS" +
                              Json(file.string()).dump() + R"JS( }).catch(() => {});
      }
      location.href = "about:blank";
    )JS";
    // The __listening guard stops a page that comes back with its script state from registering a
    // second listener. Each round waits for about:blank, goes back, and waits for both the bridge
    // object and a complete document before the next round.
    for (int round = 0; round < 3; ++round) {
        page(leave);
        ASSERT_TRUE(session().wait_until("return location.href === 'about:blank'")) << round;
        ASSERT_TRUE(session().back()) << round;
        ASSERT_TRUE(session().wait_until("return window.__AERIE__ !== undefined && "
                                         "document.readyState === 'complete'"))
            << round;
    }
    // The page that came back still gets large events and answers.
    Json back = page(R"JS(
      const api = window.__AERIE__;
      window.__heard = window.__heard || 0;
      const before = window.__heard;
      await api.event.listen("in-flight", () => { window.__heard += 1; });
      await api.event.emit("in-flight", "back ".repeat(300000));
      const start = Date.now();
      while (window.__heard === before && Date.now() - start < 20000)
        await new Promise((resolve) => setTimeout(resolve, 20));
      const read = await window.__AERIE_INTERNALS__.invoke("fs_read_file", { filePath: )JS" +
                     Json(file.string()).dump() + R"JS( });
      return { heard: window.__heard > before, read: read.length };
    )JS");
    std::filesystem::remove(file);
    EXPECT_EQ(back["heard"], true) << back.dump();
    // The read answer's length counts UTF-16 units, which here is one per byte of the
    // single-character file.
    EXPECT_EQ(back["read"], 3 * 1024 * 1024);

    // A large answer made once the web process that asked has ended (the driver gives up its
    // session with the page, the program runs on).
    const pid_t program = this->program();
    // The shell sleeps two seconds before writing 3,000,000 bytes, so the answer is made only
    // after the web processes are killed below. The call's promise is deliberately not awaited.
    page(R"JS(
      window.__AERIE_INTERNALS__.invoke("installer_run_install", {
        command: "sleep 2; head -c 3000000 /dev/zero | tr '\\0' x" }).catch(() => {});
    )JS");
    // Asserted non-empty so that the test cannot pass without having ended a web process.
    const std::vector<pid_t> ended = web_processes(program);
    ASSERT_FALSE(ended.empty());
    for (pid_t web_process : ended)
        kill(web_process, SIGKILL);

    // Every segment has come back: the free ones go once unused for a while, and none is left
    // lent to a page that will never give it back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    // Polls once a second. The loop can stop at the deadline with segments still open, which the
    // expectation below then reports.
    while (open_segments(program) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    // Signal 0 only checks that the process exists, showing the program did not go down with its
    // web processes.
    ASSERT_EQ(kill(program, 0), 0) << "the program runs on";
    EXPECT_EQ(open_segments(program), 0);
}

// A run's record reaches the page as one object, its outputs as the texts the child wrote
// (decoded and trimmed), small ones inside the reply and large ones in a segment.
TEST_F(WindowTest, ARunsRecordReachesThePageWithItsOutputsWhole) {
    // The small run pads its stdout, writes to stderr and exits with 3. The large run writes
    // 3,000,000 bytes and then a tail holding a multi-byte character, quotes, a backslash, a
    // control byte and a byte that is not valid UTF-8. It also writes 2,000,000 bytes to stderr.
    Json runs = page(std::string(settle) + R"JS(
      const run = (command) => invoke("installer_run_install", { command });
      const small = await run("printf ' ok \\n'; printf 'oops' >&2; exit 3");
      const large = await run(
        "head -c 3000000 /dev/zero | tr '\\0' x; printf ' \\342\\202\\254 \"q\" \\\\ \\001\\377\\n'; " +
        "head -c 2000000 /dev/zero | tr '\\0' e >&2");
      return {
        small, smallKeys: Object.keys(small),
        largeKeys: Object.keys(large), success: large.success, exit: large.exit_code,
        outputLength: large.output.length, outputTail: large.output.slice(-10),
        outputHead: large.output.slice(0, 3), errorLength: large.error.length,
        errorTail: large.error.slice(-3),
      };
    )JS");
    // The order matters: Object.keys gives insertion order and Json arrays compare element by
    // element, so both records must list these six keys in this order.
    const Json keys = {"success", "installed", "output", "error", "exit_code", "duration_ms"};
    EXPECT_EQ(runs["smallKeys"], keys) << runs.dump();
    // ' ok \n' arrives as "ok" because the output is trimmed at both ends.
    EXPECT_EQ(runs["small"]["output"], "ok");
    EXPECT_EQ(runs["small"]["error"], "oops");
    EXPECT_EQ(runs["small"]["success"], false);
    EXPECT_EQ(runs["small"]["installed"], false);
    EXPECT_EQ(runs["small"]["exit_code"], 3);
    EXPECT_TRUE(runs["small"]["duration_ms"].is_number_unsigned());
    EXPECT_EQ(runs["largeKeys"], keys);
    EXPECT_EQ(runs["success"], true);
    EXPECT_EQ(runs["exit"], 0);
    // Trimming drops only the final newline. After the 3,000,000 bytes come eleven code units:
    // space, the three-byte character as one unit, space, quote, q, quote, space, backslash,
    // space, the control byte, and the invalid byte as one replacement character.
    EXPECT_EQ(runs["outputLength"], 3000000 + 11);
    EXPECT_EQ(runs["outputHead"], "xxx");
    EXPECT_EQ(runs["outputTail"], "\u20ac \"q\" \\ \u0001\ufffd");
    EXPECT_EQ(runs["errorLength"], 2000000);
    EXPECT_EQ(runs["errorTail"], "eee");
}

TEST_F(WindowTest, ServesThePagesFilesWithStatusAndHeaders) {
    // A deep route, the index with a trailing slash and the root must each get the same status,
    // type, origin header, and the page's HTML with its title.
    Json served = page(R"JS(
      const get = (path) => fetch(path).then(async (r) =>
        [r.status, r.headers.get("Content-Type"), r.headers.get("Access-Control-Allow-Origin"),
         (await r.text()).includes("<title>Kestrune</title>")]);
      return [await get("/settings/profile"), await get("/index.html/"), await get("/")];
    )JS");
    for (const Json& answer : served)
        EXPECT_EQ(answer, Json({200, "text/html", "aerie://localhost", true}));
}

// Events n 1 and n 2 reach the first listener. Event n 3 is emitted after unlisten and must not
// arrive. The last event resolves done, so exactly three envelopes arrive, in the order they were
// emitted. The prototype setter is removed before returning, and a "taken" result fails the size
// check.
TEST_F(WindowTest, EmittedEventsReachThePagesListenersInOrder) {
    // A setter of the page's on Object.prototype does not take the envelopes' payloads.
    Json delivered = page(R"JS(
      const api = window.__AERIE__;
      Object.defineProperty(Object.prototype, "payload", {
        set() { window.__payloadTaken = true; }, configurable: true });
      const seen = [];
      let resolveDone;
      const done = new Promise((resolve) => { resolveDone = resolve; });
      const unlistenFirst = await api.event.listen("bridge-first", (e) => seen.push(e));
      await api.event.listen("bridge-last", (e) => { seen.push(e); resolveDone(); });
      await api.event.emit("bridge-first", { n: 1, bytes: new Uint8Array([7, 8]) });
      await api.event.emit("bridge-first", { n: 2 });
      await unlistenFirst();
      await api.event.emit("bridge-first", { n: 3 });
      await api.event.emit("bridge-last", "end");
      await done;
      delete Object.prototype.payload;
      return window.__payloadTaken ? "taken" : seen;
    )JS");
    ASSERT_EQ(delivered.size(), 3u) << delivered.dump();
    EXPECT_EQ(delivered[0]["event"], "bridge-first");
    EXPECT_TRUE(delivered[0]["id"].is_number()) << delivered.dump();
    // A Uint8Array inside the payload arrives as a plain array of numbers.
    EXPECT_EQ(delivered[0]["payload"], Json({{"n", 1}, {"bytes", {7, 8}}}));
    EXPECT_EQ(delivered[1]["payload"], Json({{"n", 2}}));
    EXPECT_EQ(delivered[2]["event"], "bridge-last");
    EXPECT_EQ(delivered[2]["payload"], "end");
}

} // namespace
} // namespace kestrune::testing
