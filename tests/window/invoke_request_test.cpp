#include "framework/core/percent_decoding.hpp"
#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/invoke_request.hpp"

#include <gtest/gtest.h>

namespace aerie::gtk {
namespace {

const InvokeKey key("3f1c");

InvokeRequest call_of(std::string path, std::string body, Headers headers = {}) {
    return {"POST", std::move(path), std::move(headers), std::move(body),
            "aerie://localhost/index.html"};
}

TEST(PercentDecoding, DecodesEscapesAndKeepsBrokenOnes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plugin%3Aevent%7Clisten", "plugin:event|listen"},
        {"%41%62", "Ab"},
        {"%e2%82%AC", "\xe2\x82\xac"},
        {"100%", "100%"},
        {"%2", "%2"},
        {"%zz%4", "%zz%4"},
        {"a%00b", std::string("a\0b", 3)},
        {"plain name", "plain name"},
    };
    for (const auto& [encoded, decoded] : cases)
        EXPECT_EQ(percent_decode(encoded), decoded) << encoded;
}

TEST(AppOrigin, AcceptsOnlyTheApplicationsOwnOrigin) {
    const std::pair<std::string, bool> cases[] = {
        {"aerie://localhost/index.html", true},
        {"aerie://localhost", true},
        {"aerie://localhost/settings/profile?tab=1#top", true},
        {"aerie://localhost.example.com/", false},
        {"aerie://localhost:8080/", false},
        {"aerie://localhost@example.com/", false},
        {"aerie://localhostx/", false},
        {"http://localhost/index.html", false},
        {"https://accounts.example.com/signin", false},
        {"data:text/html,<p>x</p>", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [uri, expected] : cases)
        EXPECT_EQ(is_app_origin(uri), expected) << uri;
}

TEST(InvokeCaller, NeedsTheAppOriginAndThisStartsKey) {
    InvokeRequest good = call_of("/.aerie/ipc/x", "{}", {{"Aerie-Invoke-Key", "3f1c"}});
    EXPECT_TRUE(check_caller(good, key));

    InvokeRequest any_case = good;
    any_case.headers = {{"aerie-invoke-key", "3f1c"}};
    EXPECT_TRUE(check_caller(any_case, key));

    InvokeRequest foreign = good;
    foreign.caller_uri = "https://accounts.example.com/signin";
    EXPECT_FALSE(check_caller(foreign, key));

    for (Headers headers :
         {Headers{}, Headers{{"Aerie-Invoke-Key", "3f1d"}}, Headers{{"Aerie-Invoke-Key", "3f1"}},
          Headers{{"Aerie-Invoke-Key", "3f1c3f1c"}}, Headers{{"Aerie-Invoke-Key", ""}}}) {
        InvokeRequest wrong = good;
        wrong.headers = headers;
        EXPECT_FALSE(check_caller(wrong, key)) << (headers.empty() ? "" : headers[0].second);
    }
}

TEST(InvokeKeyGeneration, GivesDistinctHexKeys) {
    InvokeKey first = InvokeKey::generate();
    InvokeKey second = InvokeKey::generate();
    EXPECT_EQ(first.text().size(), 64u);
    EXPECT_EQ(first.text().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first.text(), second.text());
    EXPECT_TRUE(first.matches(first.text()));
    EXPECT_FALSE(first.matches(second.text()));
}

TEST(InvokeParsing, ReadsTheCommandAndAJsonOrBytesPayload) {
    auto json = parse_invoke_request(call_of(
        "/.aerie/ipc/plugin%3Aevent%7Clisten", R"({"event":"x","handler":3})",
        {{"Content-Type", "application/json"}, {"Aerie-Invoke-Key", "3f1c"}, {"X-Trace", "7"}}));
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(json->command, "plugin:event|listen");
    EXPECT_EQ(std::get<Json>(json->payload), Json({{"event", "x"}, {"handler", 3}}));
    // The key stays with the channel; other headers reach the command.
    EXPECT_EQ(json->headers, (Headers{{"Content-Type", "application/json"}, {"X-Trace", "7"}}));

    auto array = parse_invoke_request(call_of("/.aerie/ipc/fs_read_dir", "[1,2]"));
    ASSERT_TRUE(array);
    EXPECT_EQ(std::get<Json>(array->payload), Json({1, 2}));

    auto empty = parse_invoke_request(call_of("/.aerie/ipc/ports_list", ""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::get<Json>(empty->payload), Json::object());

    for (const char* type : {"application/octet-stream", "Application/Octet-Stream; x=1"}) {
        auto bytes = parse_invoke_request(
            call_of("/.aerie/ipc/save", std::string("\0{not json", 10), {{"content-type", type}}));
        ASSERT_TRUE(bytes) << type;
        EXPECT_EQ(std::get<Bytes>(bytes->payload),
                  Bytes({0, '{', 'n', 'o', 't', ' ', 'j', 's', 'o', 'n'}));
    }
}

TEST(InvokeParsing, AnswersMalformedCallsWithAnErrorText) {
    InvokeRequest get = call_of("/.aerie/ipc/ports_list", "");
    get.method = "GET";
    const InvokeRequest cases[] = {
        get,
        call_of("/.aerie/ipc/", "{}"),
        call_of("/.aerie/ipc", "{}"),
        call_of("/.aerie/ipc/fs_read_dir", "{\"dirPath\":"),
        call_of("/.aerie/ipc/fs_read_dir", "not json", {{"Content-Type", "application/json"}}),
        call_of("/.aerie/ipc/fs_read_dir", "{} trailing"),
        call_of("/.aerie/ipc/gateway_set_port", std::string("{\"port\":4108}\0garbage", 21)),
        call_of("/.aerie/ipc/plugin%3Aevent%7Cemit",
                "{\"event\":\"e\",\"payload\":" + std::string(50'000, '[') +
                    std::string(50'000, ']') + "}"),
    };
    for (const auto& request : cases) {
        auto parsed = parse_invoke_request(request);
        EXPECT_FALSE(parsed) << request.method << " " << request.path << " " << request.body;
        if (!parsed) {
            EXPECT_FALSE(parsed.error().empty());
        }
    }
}

} // namespace
} // namespace aerie::gtk
