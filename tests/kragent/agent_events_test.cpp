/*
 * Tests map_agent_message, which turns one parsed agent message into an optional PageEvent for the
 * run identified by chat-1 and r1. The text accumulated so far lives in a string owned by the
 * caller and passed to every call. message.delta appends to it, and run.completed reports it. Tool
 * steps and subagent status copy chosen members into payloads that always name the chat and run.
 * Anything the cases below treat as another kind gives no event and leaves the string unchanged.
 */
#include "kragent/agent_events.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using aerie::Json;
using namespace kestrune::kragent;

// Every payload carries these values as chat_id and run_id, except where a subagent message gives
// its own run_id as text.
const RunIdentity run{"chat-1", "r1"};

std::optional<PageEvent> map(const char* message_text, std::string& full_message) {
    return map_agent_message(Json::parse(message_text), run, full_message);
}

TEST(AgentEvents, DeltasGrowTheFullMessageAndTheCompletionCarriesIt) {
    std::string full;
    // A completion before any delta still gives an event, with an empty fullMessage.
    auto before = map(R"({"event":"run.completed"})", full);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->payload["fullMessage"], "");

    auto first = map(R"({"event":"message.delta","delta":"Hel"})", full);
    auto second = map(R"({"event":"message.delta","delta":"lo"})", full);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name, run_events::message_delta);
    EXPECT_EQ(
        first->payload,
        Json::parse(R"({"chat_id":"chat-1","delta":"Hel","fullMessage":"Hel","run_id":"r1"})"));
    EXPECT_EQ(second->payload["fullMessage"], "Hello");

    // Deltas that are not text change nothing; an empty one is still an event.
    EXPECT_FALSE(map(R"({"event":"message.delta","delta":5})", full));
    EXPECT_FALSE(map(R"({"event":"message.delta","delta":null})", full));
    EXPECT_FALSE(map(R"({"event":"message.delta"})", full));
    auto empty = map(R"({"event":"message.delta","delta":""})", full);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->payload["fullMessage"], "Hello");

    // Members beyond event are ignored, and the status is always "completed" for this kind.
    auto complete = map(R"({"event":"run.completed","extra":1})", full);
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->name, run_events::complete);
    EXPECT_EQ(complete->payload, Json::parse(R"({"chat_id":"chat-1","fullMessage":"Hello",
                                                 "run_id":"r1","status":"completed"})"));
    // Payload keys are written in ascending byte order.
    EXPECT_EQ(complete->payload.dump(),
              R"({"chat_id":"chat-1","fullMessage":"Hello","run_id":"r1","status":"completed"})");
}

TEST(AgentEvents, ToolStepsCopyTheirMembersWhateverTheirType) {
    struct Case {
        const char* message;
        std::string_view name;
        const char* payload_without_event;
    };
    // tool.started maps to running, takes tool_name from tool and args from preview, and ignores
    // the message's own args. tool.completed is "failed" only when error is exactly true. "boom"
    // and false give "completed", and error is copied as is. step_id is copied whatever its type,
    // and every absent member becomes null.
    const Case cases[] = {
        {R"({"event":"tool.started","step_id":"s1","tool":"grep","preview":{"q":"x"},
             "args":{"ignored":true},"timestamp":17})",
         run_events::step_delta,
         R"({"chat_id":"chat-1","run_id":"r1","status":"running","step_id":"s1",
             "tool_name":"grep","args":{"q":"x"},"preview":{"q":"x"},"timestamp":17})"},
        {R"({"event":"tool.started","step_id":3})", run_events::step_delta,
         R"({"chat_id":"chat-1","run_id":"r1","status":"running","step_id":3,
             "tool_name":null,"args":null,"preview":null,"timestamp":null})"},
        {R"({"event":"tool.started","args":{"a":1}})", run_events::step_delta,
         R"({"chat_id":"chat-1","run_id":"r1","status":"running","step_id":null,
             "tool_name":null,"args":null,"preview":null,"timestamp":null})"},
        {R"({"event":"tool.completed","step_id":"s1","error":true,"duration":1.5,
             "result":[1,2],"timestamp":"t"})",
         run_events::step_completed,
         R"({"chat_id":"chat-1","run_id":"r1","status":"failed","step_id":"s1",
             "duration":1.5,"result":[1,2],"error":true,"timestamp":"t"})"},
        {R"({"event":"tool.completed","step_id":"s1","error":"boom"})", run_events::step_completed,
         R"({"chat_id":"chat-1","run_id":"r1","status":"completed","step_id":"s1",
             "duration":null,"result":null,"error":"boom","timestamp":null})"},
        {R"({"event":"tool.completed","error":false})", run_events::step_completed,
         R"({"chat_id":"chat-1","run_id":"r1","status":"completed","step_id":null,
             "duration":null,"result":null,"error":false,"timestamp":null})"},
        {R"({"event":"tool.completed"})", run_events::step_completed,
         R"({"chat_id":"chat-1","run_id":"r1","status":"completed","step_id":null,
             "duration":null,"result":null,"error":null,"timestamp":null})"},
    };
    for (const auto& c : cases) {
        std::string full = "kept";
        auto event = map(c.message, full);
        ASSERT_TRUE(event) << c.message;
        EXPECT_EQ(event->name, c.name) << c.message;
        Json expected = Json::parse(c.payload_without_event);
        // Every tool payload also holds the whole original message under event, which the expected
        // objects leave out.
        expected["event"] = Json::parse(c.message);
        EXPECT_EQ(event->payload, expected) << c.message;
        // Tool events never change the accumulated text.
        EXPECT_EQ(full, "kept");
    }
}

TEST(AgentEvents, SubagentStatusTakesTextMembersWithFallbacks) {
    std::string full;
    auto named = map(R"({"event":"subagent.status","run_id":"sub-9","parent_run_id":"r1",
                         "role":"researcher","goal":"find","status":"done","summary":"ok"})",
                     full);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, run_events::subagent_status);
    EXPECT_EQ(named->payload, Json::parse(R"({"chat_id":"chat-1","run_id":"sub-9",
        "parent_run_id":"r1","role":"researcher","goal":"find","status":"done","summary":"ok"})"));

    // Members that are not text fall back: run_id to the run's own r1, status to "running", and
    // role, goal and the absent parent_run_id to null.
    auto fallbacks = map(R"({"event":"subagent.status","run_id":7,"role":1,"status":3,
                             "goal":null})",
                         full);
    ASSERT_TRUE(fallbacks);
    EXPECT_EQ(fallbacks->payload, Json::parse(R"({"chat_id":"chat-1","run_id":"r1",
        "parent_run_id":null,"role":null,"goal":null,"status":"running","summary":null})"));
}

TEST(AgentEvents, OtherKindsAndValuesYieldNothing) {
    // Event names are matched exactly, case included. run.started has no mapping, and a number as
    // the event, a missing event member or a message that is not an object all give nothing.
    const char* ignored[] = {
        R"({"event":"Message.Delta","delta":"x"})",
        R"({"event":"run.started"})",
        R"({"event":5})",
        R"({"delta":"x"})",
        R"({})",
        R"(["message.delta"])",
        R"(42)",
        R"("run.completed")",
    };
    for (const char* message : ignored) {
        std::string full = "kept";
        EXPECT_FALSE(map(message, full)) << message;
        EXPECT_EQ(full, "kept") << message;
    }
}

} // namespace
