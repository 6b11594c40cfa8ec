/*
 * Tests the streaming phase of a run: each message in the events stream becomes a page event. A
 * run ends quietly, with one error event, by abort, or when the page is torn down.
 * events_of_quiet_run waits until the server has both requests and every connection is closed;
 * events_of_failing_run waits for the error event instead. delta and completed build the messages,
 * and names lists event names in order for comparison.
 */
#include "agent_server.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace {

using aerie::Json;
using namespace kestrune::testing;
using namespace std::chrono_literals;
using Ending = ScriptedResponse::Ending;
using Piece = ScriptedResponse::Piece;

// POST answer naming run r1, used wherever a test does not script its own server.
const ScriptedResponse run_r1 = ScriptedResponse::json(R"({"run_id":"r1"})");

// A message.delta message whose delta is `text`.
std::string delta(const std::string& text) {
    return Json{{"event", "message.delta"}, {"delta", text}}.dump();
}

const std::string completed = R"({"event":"run.completed"})";

std::vector<std::string> names(const std::vector<RecordedEvent>& events) {
    std::vector<std::string> all;
    for (const auto& e : events)
        all.push_back(e.name);
    return all;
}

// The events of a run whose stream ends without an error (the client lets go by itself).
std::vector<RecordedEvent> events_of_quiet_run(const ScriptedResponse& events) {
    auto server = agent_server(run_r1, events);
    TestPage page;
    start_run(page, run_payload(server->url("/v1/runs")));
    EXPECT_TRUE(server->wait_for_requests(2));
    EXPECT_TRUE(server->wait_until_all_closed());
    return page.events().events();
}

// The events of a run that ends with an error event, which is always its last.
std::vector<RecordedEvent> events_of_failing_run(const ScriptedResponse& events) {
    auto server = agent_server(run_r1, events);
    TestPage page;
    start_run(page, run_payload(server->url("/v1/runs")));
    EXPECT_TRUE(page.events().wait_for("kragent-run-error"));
    return page.events().events();
}

// Each message kind maps to its own page event. fullMessage is the running join of the deltas:
// "Hel" then "lo" give "Hello", and the later "!" gives "Hello!". Reading stops at [DONE], so the
// delta after it never shows.
TEST(RunStream, MessagesBecomePageEventsInOrder) {
    auto events = events_of_quiet_run(ScriptedResponse::event_stream({
        sse(delta("Hel")),
        sse(R"({"event":"tool.started","step_id":"s1","tool":"grep","preview":"q"})"),
        sse(R"({"event":"tool.completed","step_id":"s1","error":true})"),
        sse(R"({"event":"subagent.status","run_id":"sub","role":"r"})"),
        sse(delta("lo")),
        sse(completed),
        // The completion does not end the run: a later delta still grows the full message.
        sse(delta("!")),
        sse("[DONE]"),
        sse(delta("never read")),
    }));
    EXPECT_EQ(names(events),
              (std::vector<std::string>{"kragent-run-message-delta", "kragent-run-step-delta",
                                        "kragent-run-step-completed", "kragent-run-subagent-status",
                                        "kragent-run-message-delta", "kragent-run-complete",
                                        "kragent-run-message-delta"}));
    ASSERT_EQ(events.size(), 7u);
    // chat_id and run_id are added beside the delta and the running fullMessage.
    EXPECT_EQ(events[0].payload.dump(),
              R"({"chat_id":"chat-1","delta":"Hel","fullMessage":"Hel","run_id":"r1"})");
    EXPECT_EQ(events[1].payload["tool_name"], "grep");
    // tool.completed with error true reports the status failed.
    EXPECT_EQ(events[2].payload["status"], "failed");
    // A subagent status carries the subagent's own run_id, not r1.
    EXPECT_EQ(events[3].payload["run_id"], "sub");
    EXPECT_EQ(events[4].payload["fullMessage"], "Hello");
    EXPECT_EQ(events[5].payload.dump(),
              R"({"chat_id":"chat-1","fullMessage":"Hello","run_id":"r1","status":"completed"})");
    EXPECT_EQ(events[6].payload["fullMessage"], "Hello!");
}

TEST(RunStream, StreamFormsAreReadByTheEventStreamRules) {
    // A byte-order mark, CRLF and CR line ends, events split across pieces sent apart, a
    // multi-line object (ignored for want of a kind), data that is not JSON, a message with a
    // NUL after it, a message nested too deeply to be read, and a "[DONE]" followed by a space
    // (none of them ends the run).
    auto events = events_of_quiet_run(ScriptedResponse::event_stream(
        {
            {"\xEF\xBB\xBF"},
            {"data: {\"event\":\"message.delta\","},
            {"\"delta\":\"A\"}\r\n\r", 20ms},
            {"\n: comment\r\ndata: {\r\ndata: }\r\n\r\n", 20ms},
            {"data: not json\n\ndata: [DONE] \n\n"},
            sse(delta("X") + std::string(1, '\0') + "junk"),
            sse(R"({"event":"tool.started","step_id":)" + std::string(100000, '[') +
                std::string(100000, ']') + "}"),
            {"event: x\rdata: " + delta("B") + "\r\r"},
            {"data:" + completed + "\n\n"},
        },
        Ending::keep_alive));
    // Only deltas A and B and the completion come through, so fullMessage is AB. The delta
    // followed by a NUL adds nothing, and the other forms are skipped without ending the run.
    ASSERT_EQ(names(events),
              (std::vector<std::string>{"kragent-run-message-delta", "kragent-run-message-delta",
                                        "kragent-run-complete"}));
    EXPECT_EQ(events[2].payload["fullMessage"], "AB");
}

// 2,000 one-letter deltas: letter i is 'a' + i % 26, so the full message is the alphabet repeated.
TEST(RunStream, AFastStreamKeepsEveryEventInOrder) {
    // Pieces of many events each, sent without pause: the run holds the stream back while
    // their events wait, and loses none of them.
    constexpr int pieces = 10, per_piece = 200;
    std::vector<Piece> stream;
    for (int p = 0; p < pieces; ++p) {
        std::string piece;
        for (int e = 0; e < per_piece; ++e)
            piece +=
                sse(delta(std::string(1, static_cast<char>('a' + (p * per_piece + e) % 26)))).bytes;
        stream.push_back({piece});
    }
    stream.push_back(sse("[DONE]"));
    auto events = events_of_quiet_run(ScriptedResponse::event_stream(stream));
    ASSERT_EQ(events.size(), static_cast<std::size_t>(pieces * per_piece));
    std::string expected;
    for (int i = 0; i < pieces * per_piece; ++i)
        expected += static_cast<char>('a' + i % 26);
    EXPECT_EQ(events.back().payload["fullMessage"], expected);
    // Sampled events must carry the letter at their own index, so a reordered or lost event would
    // show.
    for (std::size_t i = 0; i < events.size(); i += 97)
        EXPECT_EQ(events[i].payload["delta"], expected.substr(i, 1)) << i;
}

// The stream ends after run.completed without [DONE]. Because the run had completed, no error
// follows, unlike the first failing case below.
TEST(RunStream, AStreamThatEndsAfterTheCompletionEndsQuietly) {
    auto events = events_of_quiet_run(
        ScriptedResponse::event_stream({sse(delta("x")), sse(completed)}, Ending::keep_alive));
    EXPECT_EQ(names(events),
              (std::vector<std::string>{"kragent-run-message-delta", "kragent-run-complete"}));
}

// The status of the events answer is not checked: a 404 body is still read as the stream.
TEST(RunStream, AnEventsAnswerWithAnErrorStatusIsStillReadAsTheStream) {
    ScriptedResponse not_found =
        ScriptedResponse::event_stream({sse(completed)}, Ending::keep_alive);
    not_found.status = 404;
    not_found.reason = "Not Found";
    auto events = events_of_quiet_run(not_found);
    EXPECT_EQ(names(events), (std::vector<std::string>{"kragent-run-complete"}));
}

TEST(RunStream, AStreamThatFailsOrEndsEarlyEndsWithOneErrorNamingWhatHappened) {
    struct Case {
        ScriptedResponse stream;
        std::string error_start;
    };
    // Each case gives the delta and then exactly one error carrying chat_id and run_id r1. The
    // causes are an end without completion, a connection cut mid-event, and invalid UTF-8 in the
    // data.
    const Case cases[] = {
        {ScriptedResponse::event_stream({sse(delta("x"))}, Ending::keep_alive),
         "Event stream ended before the run completed"},
        {ScriptedResponse::event_stream({sse(delta("x")), {"data: {\"ev"}}, Ending::cut),
         "Event stream broke: "},
        {ScriptedResponse::event_stream({sse(delta("x")), sse("\"\xFF\"")}),
         "Event stream is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        auto events = events_of_failing_run(c.stream);
        ASSERT_EQ(names(events),
                  (std::vector<std::string>{"kragent-run-message-delta", "kragent-run-error"}))
            << c.error_start;
        const auto& error = events[1].payload;
        EXPECT_EQ(error["chat_id"], "chat-1");
        EXPECT_EQ(error["run_id"], "r1");
        EXPECT_TRUE(error["error"].get<std::string>().starts_with(c.error_start)) << error.dump();
    }
}

TEST(RunStream, AnAbortEndsAStreamThatKeepsSending) {
    // The stream keeps repeating its delta, so only the abort can end the run.
    auto server = agent_server(
        run_r1, ScriptedResponse::event_stream({sse(delta("x"))}, Ending::repeat_last));
    TestPage page;
    start_run(page, run_payload(server->url("/v1/runs")));
    ASSERT_TRUE(page.events().wait_for("kragent-run-message-delta", 3));
    EXPECT_EQ(page.call("kragent_abort_run", Json{{"chatId", "chat-1"}}).value, Json(true));
    ASSERT_TRUE(page.events().wait_for("kragent-run-error"));
    // After the abort the client lets go of its connections, and the single error names the user
    // abort.
    EXPECT_TRUE(server->wait_until_all_closed());
    auto events = page.events().events();
    EXPECT_EQ(events.back().payload,
              (Json{{"chat_id", "chat-1"}, {"error", "Run aborted by user"}, {"run_id", "r1"}}));
    EXPECT_EQ(page.events().events_named("kragent-run-error").size(), 1u);
}

TEST(RunStream, AnAbortWakesARunWaitingOnASilentStream) {
    auto server = agent_server(run_r1, ScriptedResponse::event_stream({}));
    TestPage page;
    start_run(page, run_payload(server->url("/v1/runs")));
    ASSERT_TRUE(server->wait_for_answers(2));
    // Give the run time to settle into its wait for the stream's first byte.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(page.call("kragent_abort_run", Json{{"chatId", "chat-1"}}).value, Json(true));
    // The server sends nothing: only the abort itself can end the wait.
    ASSERT_TRUE(page.events().wait_for("kragent-run-error"));
    EXPECT_EQ(page.events().events().back().payload["error"], "Run aborted by user");
}

// The POST answer is held 300 ms, so the abort arrives while the POST waits. The run still sends
// the events GET, as the two requests show, and then ends with the abort error carrying r1.
TEST(RunStream, AnAbortDuringThePostTakesEffectOnceTheStreamIsOpen) {
    ScriptedResponse slow_answer = run_r1;
    slow_answer.pieces[0].pause_before = 300ms;
    auto server = agent_server(slow_answer, ScriptedResponse::event_stream({sse(delta("x"))}));
    TestPage page;
    start_run(page, run_payload(server->url("/v1/runs")));
    EXPECT_EQ(page.call("kragent_abort_run", Json{{"chatId", "chat-1"}}).value, Json(true));
    ASSERT_TRUE(page.events().wait_for("kragent-run-error"));
    EXPECT_EQ(page.events().events().back().payload,
              (Json{{"chat_id", "chat-1"}, {"error", "Run aborted by user"}, {"run_id", "r1"}}));
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST(RunStream, ANewerRunOfTheChatTakesItsAbortSignal) {
    // The first run streams deltas for as long as it is read; the second stays silent.
    LocalHttpServer server([](const ReceivedRequest& request) {
        if (request.method == "POST")
            return ScriptedResponse::json(request.body.find("\"second\"") != std::string::npos
                                              ? R"({"run_id":"r2"})"
                                              : R"({"run_id":"r1"})");
        if (request.target == "/v1/runs/r1/events")
            return ScriptedResponse::event_stream({sse(delta("x"))}, Ending::repeat_last);
        return ScriptedResponse::event_stream({});
    });
    TestPage page;
    start_run(page, run_payload(server.url("/v1/runs")));
    ASSERT_TRUE(page.events().wait_for("kragent-run-message-delta"));
    Json second = run_payload(server.url("/v1/runs"));
    second["body"] = {{"second", true}};
    start_run(page, second);
    // Both runs have their POST and events answered before the abort is sent.
    ASSERT_TRUE(server.wait_for_answers(4));

    // The chat's abort entry now belongs to r2, so the abort ends r2 and the error names it.
    EXPECT_EQ(page.call("kragent_abort_run", Json{{"chatId", "chat-1"}}).value, Json(true));
    ASSERT_TRUE(page.events().wait_for("kragent-run-error"));
    auto errors = page.events().events_named("kragent-run-error");
    EXPECT_EQ(errors[0].payload,
              (Json{{"chat_id", "chat-1"}, {"error", "Run aborted by user"}, {"run_id", "r2"}}));

    // The first run goes on, with the same chat id, and no abort reaches it any more.
    EXPECT_EQ(page.call("kragent_abort_run", Json{{"chatId", "chat-1"}}).value, Json(false));
    std::size_t seen = page.events().events_named("kragent-run-message-delta").size();
    // Five more deltas show r1 still streaming after the abort.
    ASSERT_TRUE(page.events().wait_for("kragent-run-message-delta", seen + 5));
    auto last = page.events().events_named("kragent-run-message-delta").back().payload;
    EXPECT_EQ(last["chat_id"], "chat-1");
    EXPECT_EQ(last["run_id"], "r1");
    EXPECT_EQ(page.events().events_named("kragent-run-error").size(), 1u);
}

// One run waits on a POST whose answer is silent and the other streams without end. Leaving the
// inner scope destroys the page, and both servers must then see their connections closed.
TEST(RunStream, EndingTheApplicationStopsRunsInEveryPhase) {
    ScriptedResponse silent;
    silent.silent = true;
    auto waiting_post = agent_server(silent, ScriptedResponse::event_stream({}));
    auto streaming = agent_server(
        run_r1, ScriptedResponse::event_stream({sse(delta("x"))}, Ending::repeat_last));
    {
        TestPage page;
        start_run(page, run_payload(waiting_post->url("/v1/runs"), "a"));
        start_run(page, run_payload(streaming->url("/v1/runs"), "b"));
        // Before teardown, each run is known to be in its phase: the first POST has arrived and
        // the second run has streamed a delta.
        ASSERT_TRUE(waiting_post->wait_for_requests(1));
        ASSERT_TRUE(page.events().wait_for("kragent-run-message-delta"));
    }
    // The page has been torn down with both runs still going; each let go of its connection.
    EXPECT_TRUE(waiting_post->wait_until_all_closed());
    EXPECT_TRUE(streaming->wait_until_all_closed());
}

} // namespace
