#include "window_session.hpp"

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
    ASSERT_TRUE(title) << title.error();
    EXPECT_EQ(*title, "Kestrune");
    // The global scripts run after the core script and attach to its API object.
    EXPECT_EQ(page("return Object.keys(window.__AERIE__).slice(0, 2);"), Json({"core", "event"}));
    EXPECT_EQ(page("return typeof window.__AERIE__.dialog;"), "object");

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
    ASSERT_EQ(answers.size(), 6u) << answers.dump();
    EXPECT_EQ(answers[0], Json({"rejected", "Command no_such_command not found"}));
    EXPECT_EQ(answers[1][0], "rejected") << answers[1].dump();
    EXPECT_TRUE(answers[1][1].is_string()) << answers[1].dump();
    EXPECT_EQ(answers[2][0], "ok");
    EXPECT_TRUE(answers[2][1].is_number_unsigned()) << answers[2].dump();
    EXPECT_EQ(answers[3][0], "rejected") << answers[3].dump();
    EXPECT_EQ(answers[4][0], "rejected") << answers[4].dump();
    EXPECT_EQ(answers[5][0], "rejected") << answers[5].dump();
}

TEST_F(WindowTest, ServesThePagesFilesWithStatusAndHeaders) {
    Json served = page(R"JS(
      const get = (path) => fetch(path).then(async (r) =>
        [r.status, r.headers.get("Content-Type"), r.headers.get("Access-Control-Allow-Origin"),
         (await r.text()).includes("<title>Kestrune</title>")]);
      return [await get("/settings/profile"), await get("/index.html/"), await get("/")];
    )JS");
    for (const Json& answer : served)
        EXPECT_EQ(answer, Json({200, "text/html", "aerie://localhost", true}));
}

TEST_F(WindowTest, EmittedEventsReachThePagesListenersInOrder) {
    Json delivered = page(R"JS(
      const api = window.__AERIE__;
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
      return seen;
    )JS");
    ASSERT_EQ(delivered.size(), 3u) << delivered.dump();
    EXPECT_EQ(delivered[0]["event"], "bridge-first");
    EXPECT_TRUE(delivered[0]["id"].is_number()) << delivered.dump();
    EXPECT_EQ(delivered[0]["payload"], Json({{"n", 1}, {"bytes", {7, 8}}}));
    EXPECT_EQ(delivered[1]["payload"], Json({{"n", 2}}));
    EXPECT_EQ(delivered[2]["event"], "bridge-last");
    EXPECT_EQ(delivered[2]["payload"], "end");
}

TEST_F(WindowTest, CallsWithoutThisStartsKeyAreRefused) {
    // Same-origin requests reach the native side, so its refusal is seen here; the frame has
    // the application's origin but no injected bridge, as any page it might embed.
    Json outcome = page(R"JS(
      const probes = [];
      let resolveEnd;
      const ended = new Promise((resolve) => { resolveEnd = resolve; });
      await window.__AERIE__.event.listen("key-probe", (e) => probes.push(e.payload));
      await window.__AERIE__.event.listen("key-probe-end", () => resolveEnd());
      const post = (target, headers) =>
        target.fetch("aerie://localhost/.aerie/ipc/plugin%3Aevent%7Cemit", {
          method: "POST",
          headers: Object.assign({ "Content-Type": "application/json" }, headers),
          body: JSON.stringify({ event: "key-probe", payload: "got through" }),
        }).then(async (r) => [r.status, await r.json()], (e) => ["failed", String(e)]);
      const frame = document.createElement("iframe");
      frame.srcdoc = "<p>embedded</p>";
      const loaded = new Promise((resolve) => frame.addEventListener("load", resolve));
      document.body.appendChild(frame);
      await loaded;
      const result = {
        withoutKey: await post(window, {}),
        withMadeUpKey: await post(window, { "Aerie-Invoke-Key": "0".repeat(64) }),
        frameBridge: typeof frame.contentWindow.__AERIE_INTERNALS__,
        fromFrame: await post(frame.contentWindow, {}),
      };
      await window.__AERIE__.event.emit("key-probe-end", null);
      await ended;
      result.probes = probes;
      return result;
    )JS");
    for (const char* attempt : {"withoutKey", "withMadeUpKey", "fromFrame"}) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(outcome[attempt][0], 403) << outcome.dump();
        EXPECT_TRUE(outcome[attempt][1].is_string()) << outcome.dump();
    }
    EXPECT_EQ(outcome["frameBridge"], "undefined");
    EXPECT_EQ(outcome["probes"], Json::array()) << outcome.dump();
}

TEST_F(WindowTest, APageOfAnotherOriginGetsNoBridgeAndCannotCall) {
    auto moved = session().navigate("data:text/html,<title>elsewhere</title><p>foreign page</p>");
    ASSERT_TRUE(moved) << moved.error();
    ASSERT_TRUE(session().wait_until("return document.title === 'elsewhere'"));

    Json foreign = page(R"JS(
      const attempt = (headers) =>
        fetch("aerie://localhost/.aerie/ipc/plugin%3Aevent%7Cemit", {
          method: "POST",
          headers: Object.assign({ "Content-Type": "application/json" }, headers),
          body: JSON.stringify({ event: "foreign", payload: 1 }),
        }).then((r) => r.status, (e) => "failed");
      return {
        internals: typeof window.__AERIE_INTERNALS__,
        api: typeof window.__AERIE__,
        withoutKey: await attempt({}),
        withMadeUpKey: await attempt({ "Aerie-Invoke-Key": "0".repeat(64) }),
      };
    )JS");
    EXPECT_EQ(foreign["internals"], "undefined");
    EXPECT_EQ(foreign["api"], "undefined");
    EXPECT_NE(foreign["withoutKey"], 200) << foreign.dump();
    EXPECT_NE(foreign["withMadeUpKey"], 200) << foreign.dump();

    // Back on the application's page, the bridge is there again and calls are served.
    ASSERT_TRUE(session().navigate("aerie://localhost/index.html"));
    wait_for_bridge();
    Json answer = page(std::string(settle) + "return await settle(invoke('no_such_command'));");
    EXPECT_EQ(answer, Json({"rejected", "Command no_such_command not found"}));
}

} // namespace
} // namespace kestrune::testing
