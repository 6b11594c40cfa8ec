/*
 * Tests how kragent_run_request reads its data argument and how kragent_abort_run answers.
 * Payloads are built from full_payload with without and with, and sent through a TestPage.
 * Accepted ones answer null at once; rejected ones answer the reason under the prefix data_error
 * builds. Runs aim at closed_url so that they end by themselves. The tests cover the object and
 * nine-element array forms, member types and ranges, duplicate members, and the nesting limit
 * checked before the payload is read.
 */
#include "test_page.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using aerie::Json;
using kestrune::testing::TestPage;

// An address where nothing listens: runs started by these tests fail quietly at once.
constexpr const char* closed_url = "http://127.0.0.1:9/v1/runs";

// Every member set, in the order the array form uses; the tests remove or replace one member at a
// time.
Json full_payload() {
    return Json{{"chat_id", "chat-1"},        {"run_id", "r0"},
                {"url", closed_url},          {"headers", {{"X-A", "1"}}},
                {"body", {{"prompt", "hi"}}}, {"actualSessionId", "s1"},
                {"access_token", "tok"},      {"syncUrl", "https://api.example/v1"},
                {"device_pid", 1024}};
}

// The payload is taken by value, so full_payload's result is changed only in the copy returned.
Json without(Json payload, const char* key) {
    payload.erase(key);
    return payload;
}

Json with(Json payload, const char* key, Json value) {
    payload[key] = std::move(value);
    return payload;
}

std::string data_error(const std::string& reason) {
    return "invalid args `data` for command `kragent_run_request`: " + reason;
}

TEST(RunPayload, AcceptedFormsAnswerNullAtOnce) {
    TestPage page;
    // Only chat_id, url and body are required. headers may be null, device_pid spans 0 to
    // 4294967295, and unknown members are ignored. The nine-element array gives members by
    // position in full_payload's order.
    const Json accepted[] = {
        full_payload(),
        Json{{"chat_id", "c"}, {"url", closed_url}, {"body", nullptr}},
        with(with(full_payload(), "headers", nullptr), "device_pid", 4294967295u),
        with(full_payload(), "device_pid", 0),
        with(full_payload(), "unknown member", "ignored"),
        Json::array(
            {"c", nullptr, closed_url, nullptr, "text body", nullptr, nullptr, nullptr, nullptr}),
    };
    for (const auto& payload : accepted) {
        auto answer = page.call("kragent_run_request", Json{{"data", payload}});
        EXPECT_TRUE(answer.ok) << payload.dump() << ": " << answer.error();
        EXPECT_EQ(answer.value, Json(nullptr)) << payload.dump();
    }
}

TEST(RunPayload, PayloadsThatDoNotFitAreRejectedWithTheReason) {
    struct Case {
        Json payload;
        std::string reason;
    };
    // nine is the shortest array accepted; ten adds one element and is refused for its length.
    Json nine = Json::array(
        {"c", nullptr, closed_url, nullptr, Json::object(), nullptr, nullptr, nullptr, nullptr});
    Json ten = nine;
    ten.push_back(1);
    // device_pid must fit an unsigned 32-bit integer: -1 and 4294967296 are out of range, and 1.5
    // has the wrong type. A three-element array is refused for its length, but [5] is refused for
    // the type of its first element.
    const Case cases[] = {
        {without(full_payload(), "chat_id"), "missing field `chat_id`"},
        {without(full_payload(), "url"), "missing field `url`"},
        {without(full_payload(), "body"), "missing field `body`"},
        {with(full_payload(), "chat_id", 5), "invalid type: integer `5`, expected a string"},
        {with(full_payload(), "chat_id", nullptr), "invalid type: null, expected a string"},
        {with(full_payload(), "run_id", true), "invalid type: boolean `true`, expected a string"},
        {with(full_payload(), "headers", 5), "invalid type: integer `5`, expected a map"},
        {with(full_payload(), "headers", Json{{"X-A", 1}}),
         "invalid type: integer `1`, expected a string"},
        {with(full_payload(), "syncUrl", Json::array()),
         "invalid type: sequence, expected a string"},
        {with(full_payload(), "device_pid", -1), "invalid value: integer `-1`, expected u32"},
        {with(full_payload(), "device_pid", 4294967296u),
         "invalid value: integer `4294967296`, expected u32"},
        {with(full_payload(), "device_pid", 1.5),
         "invalid type: floating point `1.5`, expected u32"},
        {Json("text"), "invalid type: string \"text\", expected struct KragentRunRequestPayload"},
        {Json(nullptr), "invalid type: null, expected struct KragentRunRequestPayload"},
        {Json::array({"c", nullptr, closed_url}),
         "invalid length 3, expected struct KragentRunRequestPayload with 9 elements"},
        {Json::array(),
         "invalid length 0, expected struct KragentRunRequestPayload with 9 elements"},
        {ten, "invalid length 10, expected fewer elements in array"},
        {Json::array({5}), "invalid type: integer `5`, expected a string"},
    };
    TestPage page;
    for (const auto& c : cases) {
        auto answer = page.call("kragent_run_request", Json{{"data", c.payload}});
        EXPECT_FALSE(answer.ok) << c.payload.dump();
        EXPECT_EQ(answer.error(), data_error(c.reason)) << c.payload.dump();
    }
    // A call with no data key fails with its own message under the same prefix.
    auto missing = page.call("kragent_run_request", Json::object());
    EXPECT_EQ(missing.error(), "invalid args `data` for command `kragent_run_request`: command "
                               "kragent_run_request missing required key data");
    // A rejected payload starts nothing.
    EXPECT_TRUE(page.events().events().empty());
    // No run was registered for chat c, so the abort answers false.
    EXPECT_FALSE(page.call("kragent_abort_run", Json{{"chatId", "c"}}).value.get<bool>());
}

TEST(RunPayload, AMemberGivenTwiceIsRejected) {
    TestPage page;
    // call_text sends raw JSON, so a member can appear twice, which a Json object cannot hold.
    std::string url = "\"url\":\"" + std::string(closed_url) + "\",\"body\":{}";
    auto twice = page.call_text("kragent_run_request",
                                R"({"data":{"chat_id":"a",)" + url + R"(,"chat_id":"b"}})");
    EXPECT_EQ(twice.error(), data_error("duplicate field `chat_id`"));
    // Members named twice inside the body, or a payload given twice whose last one is sound,
    // are not the record's own duplicates.
    auto in_body = page.call_text("kragent_run_request",
                                  R"({"data":{"chat_id":"a",)" + url +
                                      R"(,"headers":{"X":"1"}},"other":{"x":1,"x":2}})");
    EXPECT_TRUE(in_body.ok) << in_body.value;
    auto replaced = page.call_text(
        "kragent_run_request",
        R"({"data":{"chat_id":"a","chat_id":"b"},"data":{"chat_id":"c",)" + url + "}}");
    EXPECT_TRUE(replaced.ok) << replaced.value;
    // Only the record's own members count: members it ignores may be named twice, and so may
    // any member of an earlier "data" that the call does not read.
    auto unlisted = page.call_text("kragent_run_request", R"({"data":{"chat_id":"a",)" + url +
                                                              R"(,"extra":1,"extra":2}})");
    EXPECT_TRUE(unlisted.ok) << unlisted.value;
    auto replaced_by_array = page.call_text(
        "kragent_run_request", R"({"data":{"a":1,"a":2,"url":1,"url":2},"data":["c",null,")" +
                                   std::string(closed_url) + R"(",null,{},null,null,null,null]})");
    EXPECT_TRUE(replaced_by_array.ok) << replaced_by_array.value;
    // Here the array is the earlier data and is skipped; the later object names body twice and is
    // refused.
    auto twice_after_replaced = page.call_text(
        "kragent_run_request",
        R"({"data":[1],"data":{"chat_id":"a",)" + url + R"(,"body":{},"device_pid":1}})");
    EXPECT_EQ(twice_after_replaced.error(), data_error("duplicate field `body`"));
}

TEST(RunPayload, ABodyNestedBeyondTheLimitIsRefusedAtTheChannel) {
    TestPage page;
    auto payload = [](std::size_t depth) {
        return R"({"data":{"chat_id":"c","url":")" + std::string(closed_url) +
               R"(","body":{"deep":)" + std::string(depth, '[') + std::string(depth, ']') + "}}}";
    };
    // 400 brackets plus the three enclosing objects stay under 512 levels. 50,000 are refused with
    // the limit named, before the payload is read.
    EXPECT_TRUE(page.call_text("kragent_run_request", payload(400)).ok);
    EXPECT_EQ(page.call_text("kragent_run_request", payload(50'000)).error(),
              "the body of the call to kragent_run_request is nested deeper than 512 levels");
}

TEST(AbortRun, AnswersWhetherTheChatHadARegisteredRun) {
    TestPage page;
    // An unknown chat answers false, and a non-string chatId is an argument error.
    EXPECT_EQ(page.call("kragent_abort_run", Json{{"chatId", "never"}}).value, Json(false));
    EXPECT_EQ(page.call("kragent_abort_run", Json{{"chatId", 5}}).error(),
              "invalid args `chatId` for command `kragent_abort_run`: invalid type: integer `5`, "
              "expected a string");

    ASSERT_TRUE(page.call("kragent_run_request", Json{{"data", full_payload()}}).ok);
    // The run fails on its own; its entry stays until an abort removes it, without an event.
    ASSERT_TRUE(page.events().wait_for("kragent-run-error"));
    EXPECT_EQ(page.call("kragent_abort_run", Json{{"chatId", "chat-1"}}).value, Json(true));
    // The first abort removed the entry, so a second one finds nothing.
    EXPECT_EQ(page.call("kragent_abort_run", Json{{"chatId", "chat-1"}}).value, Json(false));
    // Chat ids must match exactly, case included.
    EXPECT_EQ(page.call("kragent_abort_run", Json{{"chatId", "CHAT-1"}}).value, Json(false));
    // Neither abort adds an error event after the one the run gave by itself.
    EXPECT_EQ(page.events().events_named("kragent-run-error").size(), 1u);
}

} // namespace
