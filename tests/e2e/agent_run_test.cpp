#include "local_http_server.hpp"
#include "page_test.hpp"

#include <atomic>
#include <optional>

namespace kestrune::testing {
namespace {

using aerie::Json;
using namespace std::chrono_literals;

const std::vector<std::pair<std::string, std::string>> cors = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS"},
    {"Access-Control-Allow-Headers", "*"},
};

ScriptedResponse no_content() {
    ScriptedResponse response;
    response.status = 204;
    response.reason = "No Content";
    return response;
}

ScriptedResponse with_cors(ScriptedResponse response) {
    response.headers.insert(response.headers.end(), cors.begin(), cors.end());
    return response;
}

std::string sse(const Json& message) {
    return "data: " + message.dump() + "\n\n";
}

// What every local agent server answers: the page's preflight requests, its health check and
// its cancel requests.
std::optional<ScriptedResponse> health_and_cancel(const ReceivedRequest& request) {
    if (request.method == "OPTIONS" || request.method == "DELETE")
        return with_cors(no_content());
    if (request.target == "/health")
        return with_cors(ScriptedResponse::json(R"({"status":"ok"})"));
    return std::nullopt;
}

// A local agent server: healthy, accepts one run, streams two text deltas around one tool step
// and then keeps the stream open until the run is cancelled.
ScriptedResponse agent_server(const ReceivedRequest& request) {
    if (auto answer = health_and_cancel(request))
        return *answer;
    if (request.method == "POST" && request.target == "/v1/runs")
        return ScriptedResponse::json(R"({"run_id":"srv-run-1"})");
    if (request.target == "/v1/runs/srv-run-1/events")
        return ScriptedResponse::event_stream({
            {sse({{"event", "message.delta"}, {"delta", "Hel"}})},
            {sse({{"event", "tool.started"},
                  {"step_id", "step-1"},
                  {"tool", "read_file"},
                  {"preview", "notes/plan.md"},
                  {"timestamp", "2026-01-01T00:00:00Z"}}),
             50ms},
            {sse({{"event", "tool.completed"},
                  {"step_id", "step-1"},
                  {"duration", 12},
                  {"result", "3 lines"}}),
             50ms},
            {sse({{"event", "message.delta"}, {"delta", "lo"}}), 50ms},
        });
    return ScriptedResponse::json(R"({"error":"not found"})", 404, "Not Found");
}

// A local agent server for two runs of one chat. The first answers and completes, and then, as a
// server may, goes on sending a delta and a tool step of its own every 100 ms; the second
// streams its answer with one step still running and one failed, and stays open.
class TwoRunsServer {
public:
    TwoRunsServer()
        : server_([this](const ReceivedRequest& request) { return respond(request); }) {}

    LocalHttpServer& http() { return server_; }

    // The targets of the DELETE requests so far.
    std::vector<std::string> cancelled() const {
        std::vector<std::string> targets;
        for (const auto& request : server_.requests())
            if (request.method == "DELETE")
                targets.push_back(request.target);
        return targets;
    }

private:
    ScriptedResponse respond(const ReceivedRequest& request) {
        if (auto answer = health_and_cancel(request))
            return *answer;
        if (request.method == "POST" && request.target == "/v1/runs")
            return ScriptedResponse::json(runs_++ == 0 ? R"({"run_id":"r1"})"
                                                       : R"({"run_id":"r2"})");
        if (request.target == "/v1/runs/r1/events") {
            auto late =
                sse({{"event", "message.delta"}, {"delta", " and a late word"}}) +
                sse({{"event", "tool.started"}, {"step_id", "late-step"}, {"tool", "grep"}});
            auto stream = ScriptedResponse::event_stream(
                {{sse({{"event", "message.delta"}, {"delta", "First answer"}})},
                 {sse({{"event", "run.completed"}})},
                 {late, 100ms}},
                ScriptedResponse::Ending::repeat_last);
            stream.repeat_interval = 100ms;
            return stream;
        }
        if (request.target == "/v1/runs/r2/events")
            return ScriptedResponse::event_stream({
                {sse({{"event", "message.delta"}, {"delta", "Second answer"}})},
                {sse({{"event", "tool.started"}, {"step_id", "s-running"}, {"tool", "read_file"}})},
                {sse({{"event", "tool.started"}, {"step_id", "s-failed"}, {"tool", "read_file"}})},
                {sse({{"event", "tool.completed"},
                      {"step_id", "s-failed"},
                      {"error", true},
                      {"result", "no such file: plan.md"}})},
            });
        return ScriptedResponse::json(R"({"error":"not found"})", 404, "Not Found");
    }

    std::atomic<int> runs_{0};
    LocalHttpServer server_;
};

class AgentRunFlow : public PageTest {
protected:
    // Sends `prompt` from the chat to the agent gateway on `port`.
    void ask(int port, const std::string& prompt) {
        page("await window.desktop.gateway.setPort(" + js(std::to_string(port)) + ");");
        show("agent");
        page("document.getElementById('agent-provider').value = 'gateway';"
             "document.getElementById('agent-input').value = " +
             js(prompt) + "; document.getElementById('agent-send').click();");
    }

    LocalHttpServer server_{agent_server};
};

TEST_F(AgentRunFlow, ARunStreamsTextAndAToolStepAndIsAborted) {
    ask(server_.port(), "Summarise my plan");
    wait("const run = document.querySelector('#agent-messages .message.assistant'); return run && "
         "run.querySelector('.text').textContent === 'Hello' && "
         "run.querySelector('.tool-step[data-step=\"step-1\"].completed') !== null;");
    EXPECT_EQ(page("return document.querySelector('.tool-step .step-tool').textContent;"),
              "read_file");

    page("document.getElementById('agent-stop').click();");
    wait("const run = document.querySelector('#agent-messages .message.assistant'); return "
         "run.dataset.status === 'failed' && run.querySelector('.text').textContent === 'Run "
         "aborted by user';");
    ASSERT_TRUE(server_.wait_for_requests(1, 30s));
    bool cancelled = false;
    for (int i = 0; i < 100 && !cancelled; ++i) {
        for (const auto& request : server_.requests())
            cancelled |= request.method == "DELETE" && request.target == "/v1/runs/srv-run-1";
        if (!cancelled)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(cancelled);

    // The run went out as the page built it.
    for (const auto& request : server_.requests()) {
        if (request.method != "POST")
            continue;
        Json body = Json::parse(request.body, nullptr, false);
        EXPECT_EQ(body["input"], "Summarise my plan") << request.body;
        EXPECT_TRUE(body["chat_id"].is_string()) << request.body;
        EXPECT_EQ(body["session_id"], body["chat_id"]) << request.body;
        auto authorization = request.header_values("Authorization");
        ASSERT_EQ(authorization.size(), 1u);
        EXPECT_TRUE(authorization[0].starts_with("Bearer")) << authorization[0];
    }
}

TEST_F(AgentRunFlow, AChatSendsNoSecondPromptWhileItsRunStreams) {
    ask(server_.port(), "Summarise my plan");
    wait("const run = document.querySelector('#agent-messages .message.assistant'); return run && "
         "run.querySelector('.text').textContent === 'Hello';");
    EXPECT_EQ(page("return document.getElementById('agent-send').disabled;"), true);

    // A second prompt typed and sent with Enter, and a click on Send, start nothing.
    type("#agent-input", "And the budget?\xEE\x80\x87"); // U+E007, the Enter key
    click("#agent-send");
    std::this_thread::sleep_for(500ms);
    int runs = 0;
    for (const auto& request : server_.requests())
        runs += request.method == "POST" && request.target == "/v1/runs";
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(
        page("return document.querySelectorAll('#agent-messages .message.assistant').length;"), 1);
    EXPECT_EQ(page("return document.querySelector('#agent-messages .message.assistant "
                   ".text').textContent;"),
              "Hello");

    // Stop ends the one run, and the chat takes prompts again.
    click("#agent-stop");
    wait("const run = document.querySelector('#agent-messages .message.assistant'); return "
         "run.dataset.status === 'failed' && !document.getElementById('agent-send').disabled;");
    EXPECT_EQ(page("return document.getElementById('agent-input').value;"), "And the budget?");
}

TEST_F(AgentRunFlow, ARunIsNotSentWhileTheRuntimeIsDown) {
    // Nothing listens on the configured port and no runtime is installed to start.
    ask(1, "hello");
    wait("const run = document.querySelector('#agent-messages .message.assistant'); return run && "
         "run.dataset.status === 'down' && run.querySelector('.notice').textContent.includes('port "
         "1');");
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AgentRunFlow, AFinishedRunsLateEventsStayOutOfTheChatsNextRunAndStopEndsOnlyThatRun) {
    TwoRunsServer agent;
    const std::string answers = "const answers = [...document.querySelectorAll('#agent-messages "
                                ".message.assistant')];";
    ask(agent.http().port(), "First question");
    wait(answers + "return answers[0]?.dataset.status === 'completed' && "
                   "answers[0].querySelector('.text').textContent === 'First answer';");
    // The second prompt goes out as soon as Send takes it; then the page counts the first run's
    // late events that reach it while the second run streams.
    page("document.getElementById('agent-input').value = 'Second question';"
         "document.getElementById('agent-send').click();"
         "window.lateEvents = 0;"
         "window.desktop.kragent.onRunMessageDelta((e) => e.run_id === 'r1' && "
         "window.lateEvents++);");
    wait(answers + "return answers[1]?.querySelector('.text').textContent === 'Second answer' && "
                   "!!answers[1].querySelector('.tool-step[data-step=\"s-failed\"]');");
    wait("return window.lateEvents >= 5;");

    EXPECT_EQ(page(answers + "return answers.map((a) => a.querySelector('.text').textContent);"),
              Json({"First answer", "Second answer"}));
    EXPECT_EQ(
        page("return document.querySelectorAll('.tool-step[data-step=\"late-step\"]').length;"), 0);
    const std::string failed = "document.querySelector('.tool-step[data-step=\"s-failed\"]')";
    EXPECT_EQ(page("return " + failed + ".querySelector('.step-error').textContent;"),
              "no such file: plan.md");
    EXPECT_EQ(page("return " + failed + ".querySelector('.step-status').textContent;"), "failed");

    // Stop aborts and cancels the second run, never the first; its running step is stopped.
    click("#agent-stop");
    wait(answers + "return answers[1].dataset.status === 'failed' && "
                   "answers[1].querySelector('.text').textContent === 'Run aborted by user';");
    EXPECT_EQ(page("return document.querySelector('.tool-step[data-step=\"s-running\"] "
                   ".step-status').textContent;"),
              "stopped");
    EXPECT_EQ(page("return " + failed + ".querySelector('.step-error').textContent;"),
              "no such file: plan.md");
    for (int i = 0; i < 100 && agent.cancelled().empty(); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(agent.cancelled(), std::vector<std::string>{"/v1/runs/r2"});
    EXPECT_EQ(page(answers + "return answers[0].querySelector('.text').textContent;"),
              "First answer");
}

} // namespace
} // namespace kestrune::testing
