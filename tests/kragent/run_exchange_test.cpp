/*
 * Tests the first phase of an agent run: kragent_run_request POSTs the run, reads run_id from the
 * answer, then GETs that run's events. run_until_closed starts one run against a fresh
 * agent_server and waits for the first request and for every connection to close. It returns what
 * the server received and what the page recorded. The tests cover the POST's headers and body
 * built from the payload, how the events URL is derived from the run URL and the answer, and the
 * one error event that ends a run whose POST fails or cannot be sent.
 */
#include "agent_server.hpp"

#include <gtest/gtest.h>

namespace {

using aerie::Json;
using namespace kestrune::testing;
using Ending = ScriptedResponse::Ending;

// A POST answer naming run r1, and an event stream that ends at once with [DONE], shared by tests
// that only look at the POST.
const ScriptedResponse run_r1 = ScriptedResponse::json(R"({"run_id":"r1"})");
const ScriptedResponse done_stream = ScriptedResponse::event_stream({sse("[DONE]")});

// Runs one agent run against a fresh server until the client has let go of every connection.
struct FinishedRun {
    std::vector<ReceivedRequest> requests;
    std::vector<RecordedEvent> events;
};

FinishedRun run_until_closed(const ScriptedResponse& run_answer, const ScriptedResponse& events,
                             const std::string& path, Json payload_changes = Json::object()) {
    auto server = agent_server(run_answer, events);
    TestPage page;
    Json payload = run_payload(server->url(path));
    payload.update(payload_changes);
    start_run(page, payload);
    EXPECT_TRUE(server->wait_for_requests(1));
    EXPECT_TRUE(server->wait_until_all_closed());
    return {server->requests(), page.events().events()};
}

TEST(RunExchange, PostsTheRunThenFollowsItsEventStream) {
    auto run = run_until_closed(run_r1, done_stream, "/v1/runs");
    ASSERT_EQ(run.requests.size(), 2u);
    const auto& post = run.requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/v1/runs");
    // The payload's Authorization header reaches the POST but, as checked below, not the events
    // GET.
    EXPECT_EQ(post.header_values("Authorization"), std::vector<std::string>{"Bearer k"});
    EXPECT_EQ(post.header_values("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(post.header_values("Accept"), std::vector<std::string>{"*/*"});
    EXPECT_TRUE(post.header_values("User-Agent").empty());
    EXPECT_TRUE(post.header_values("Expect").empty());
    // The missing members are added and the keys written in ascending byte order.
    EXPECT_EQ(post.body, R"({"chat_id":"chat-1","kestrune_base_url":"https://api.example/v1",)"
                         R"("kestrune_token":"tok","prompt":"hi","session_id":"s1"})");

    const auto& get = run.requests[1];
    EXPECT_EQ(get.method, "GET");
    // The events target is the run path plus /runs/r1/events, with r1 taken from the POST answer.
    EXPECT_EQ(get.target, "/v1/runs/r1/events");
    EXPECT_TRUE(get.header_values("Authorization").empty());
    EXPECT_EQ(get.header_values("Accept"), std::vector<std::string>{"*/*"});
    EXPECT_TRUE(get.body.empty());
    // "[DONE]" ends the run without an event.
    EXPECT_TRUE(run.events.empty());
}

TEST(RunExchange, TheEventsUrlDropsTrailingSlashesAndRunsAndUsesTheAnsweredRunId) {
    struct Case {
        std::string path;
        std::string answer;
        std::string events_target;
    };
    // "/v1/runs/runs/" loses its slash and both runs segments to become /v1, then gains
    // /runs/r1/events, while "/v1/runsx" keeps runsx whole. An answer that is empty, not JSON, has
    // a non-string run_id, is not an object, or is the 15-byte object followed by a NUL and junk
    // (20 bytes in all) falls back to run_default instead of failing.
    const Case cases[] = {
        {"/v1/runs///", R"({"run_id":"r1"})", "/v1/runs/r1/events"},
        {"/v1", R"({"run_id":"r1"})", "/v1/runs/r1/events"},
        {"/v1/runs/runs/", R"({"run_id":"r1"})", "/v1/runs/r1/events"},
        {"/v1/runsx", R"({"run_id":"r1"})", "/v1/runsx/runs/r1/events"},
        {"/v1/runs", "", "/v1/runs/run_default/events"},
        {"/v1/runs", "not json", "/v1/runs/run_default/events"},
        {"/v1/runs", R"({"run_id":5})", "/v1/runs/run_default/events"},
        {"/v1/runs", R"(["r1"])", "/v1/runs/run_default/events"},
        {"/v1/runs", std::string("{\"run_id\":\"r1\"}\0junk", 20), "/v1/runs/run_default/events"},
    };
    for (const auto& c : cases) {
        auto run = run_until_closed(ScriptedResponse::json(c.answer), done_stream, c.path);
        ASSERT_EQ(run.requests.size(), 2u) << c.path;
        // The POST goes to the payload URL exactly as given; only the events URL is trimmed.
        EXPECT_EQ(run.requests[0].target, c.path);
        EXPECT_EQ(run.requests[1].target, c.events_target) << c.path << " " << c.answer;
    }
}

TEST(RunExchange, PageHeadersAndBodiesBecomeTheRunRequest) {
    struct Case {
        Json changes;
        const char* body;
        std::vector<std::pair<std::string, std::vector<std::string>>> headers;
    };
    // The added body members come from the payload: session_id from actualSessionId,
    // kestrune_base_url from syncUrl and kestrune_token from access_token. Each is left out when
    // its source is null. With headers null, the JSON content type is still sent.
    const Case cases[] = {
        // A content type of the page's own replaces the JSON one; names differing in case are
        // one header with both values; an empty value is sent.
        {Json{{"headers",
               {{"content-type", "text/plain"},
                {"X-Twice", "1"},
                {"x-twice", "2"},
                {"X-Empty", ""}}}},
         nullptr,
         {{"Content-Type", {"text/plain"}}, {"X-Twice", {"1", "2"}}, {"X-Empty", {""}}}},
        {Json{{"headers", nullptr}}, nullptr, {{"Content-Type", {"application/json"}}}},
        // A body that is not an object holds only the added members.
        {Json{{"body", "text"}, {"actualSessionId", nullptr}, {"syncUrl", nullptr}},
         R"({"chat_id":"chat-1","kestrune_token":"tok"})",
         {}},
        {Json{{"body", Json::array({1})}, {"access_token", nullptr}},
         R"({"chat_id":"chat-1","kestrune_base_url":"https://api.example/v1","session_id":"s1"})",
         {}},
        // Members already in the body keep their values, whatever they are.
        {Json{{"body", {{"chat_id", 5}, {"session_id", nullptr}, {"kestrune_token", "own"}}}},
         R"({"chat_id":5,"kestrune_base_url":"https://api.example/v1","kestrune_token":"own",)"
         R"("session_id":null})",
         {}},
    };
    for (const auto& c : cases) {
        auto run = run_until_closed(run_r1, done_stream, "/v1/runs", c.changes);
        ASSERT_FALSE(run.requests.empty()) << c.changes.dump();
        const auto& post = run.requests[0];
        // Cases whose body is null check only the headers.
        if (c.body) {
            EXPECT_EQ(post.body, c.body) << c.changes.dump();
        }
        for (const auto& [name, values] : c.headers)
            EXPECT_EQ(post.header_values(name), values) << c.changes.dump() << " " << name;
    }
}

TEST(RunExchange, AFailedPostEndsTheRunWithOneErrorWithoutRunId) {
    struct Case {
        ScriptedResponse answer;
        std::string error;
    };
    // Any status outside success, a redirect included, fails the POST. The message gives the
    // standard reason phrase, not the server's: 404 "Nothing Here" reads "Not Found", and 599 has
    // no standard phrase.
    const Case cases[] = {
        {ScriptedResponse::json("{}", 404, "Nothing Here"),
         "kragent server returned status 404 Not Found"},
        {ScriptedResponse::json("{}", 500, "Oops"),
         "kragent server returned status 500 Internal Server Error"},
        {ScriptedResponse::json("{}", 599, "Whatever"),
         "kragent server returned status 599 <unknown status code>"},
        {ScriptedResponse::json("{}", 302, "Found"), "kragent server returned status 302 Found"},
    };
    for (const auto& c : cases) {
        auto server = agent_server(c.answer, done_stream);
        TestPage page;
        start_run(page, run_payload(server->url("/v1/runs")));
        ASSERT_TRUE(page.events().wait_for("kragent-run-error"));
        auto events = page.events().events();
        ASSERT_EQ(events.size(), 1u);
        // The error carries only chat_id and the message, since no run id was read.
        EXPECT_EQ(events[0].payload, (Json{{"chat_id", "chat-1"}, {"error", c.error}}));
        EXPECT_TRUE(server->wait_until_all_closed());
        EXPECT_EQ(server->requests().size(), 1u) << "no events request after " << c.error;
    }
}

// Each payload fails before the agent server sees a request: a port with nothing listening, text
// that is no URL, a non-HTTP scheme, a header name with a space, and a header value holding CR LF.
TEST(RunExchange, ARunThatCannotBeSentFailsToInitiate) {
    auto server = agent_server(run_r1, done_stream);
    // A port that was just given up has nothing listening on it.
    std::string unreachable =
        LocalHttpServer([](const ReceivedRequest&) { return ScriptedResponse{}; }).url("/v1/runs");
    const Json payloads[] = {
        run_payload(unreachable),
        run_payload("not a url"),
        run_payload("file:///etc/passwd"),
        [&] {
            Json p = run_payload(server->url("/v1/runs"));
            p["headers"] = {{"X Bad", "1"}};
            return p;
        }(),
        [&] {
            Json p = run_payload(server->url("/v1/runs"));
            p["headers"] = {{"X-Bad", "a\r\nInjected: 1"}};
            return p;
        }(),
    };
    for (const auto& payload : payloads) {
        TestPage page;
        start_run(page, payload);
        ASSERT_TRUE(page.events().wait_for("kragent-run-error")) << payload.dump();
        auto events = page.events().events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].payload["chat_id"], "chat-1");
        EXPECT_FALSE(events[0].payload.contains("run_id"));
        std::string error = events[0].payload["error"];
        EXPECT_TRUE(error.starts_with("Failed to initiate run: ")) << error;
        // The message must name some cause after the prefix, not the prefix alone.
        EXPECT_GT(error.size(), std::string("Failed to initiate run: ").size()) << error;
    }
    // The bad headers are refused before connecting, so the server that ran throughout saw no
    // request.
    EXPECT_TRUE(server->requests().empty());
}

// A run id holding a space makes the events request fail. Unlike the failures above, the error
// then carries that run id, because the POST had been answered.
TEST(RunExchange, AnEventsRequestThatCannotBeMadeFailsWithTheRunId) {
    auto server = agent_server(ScriptedResponse::json(R"({"run_id":"bad id"})"), done_stream);
    TestPage page;
    start_run(page, run_payload(server->url("/v1/runs")));
    ASSERT_TRUE(page.events().wait_for("kragent-run-error"));
    auto error = page.events().events_named("kragent-run-error")[0].payload;
    EXPECT_EQ(error["run_id"], "bad id");
    EXPECT_TRUE(
        error["error"].get<std::string>().starts_with("Failed to connect to events stream: "))
        << error.dump();
}

} // namespace
