/*
 * Tests how the GTK host reads a call from the page. percent_decode decodes command names, and
 * is_app_origin accepts only the application's own origin. parse_invoke_request turns a body into
 * JSON or bytes, and read_call unpacks the GVariant message whose payload travels inline or in a
 * sealed memfd. Malformed input must give an error text, never a value. call_parameters builds
 * messages of type (tsa(ss)b@ayst): document, command, headers, raw flag, inline bytes, member key
 * and JSON length.
 */
#include "framework/core/percent_decoding.hpp"
#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/call_message.hpp"
#include "framework/gtk/invoke_request.hpp"
#include "framework/webext/channel_protocol.hpp"
#include "framework/webext/shared_memory.hpp"

#include <cstdio>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace aerie::gtk {
namespace {

// A request with a JSON content-type; raw asks for the body to be kept as bytes.
InvokeRequest call_of(std::string command, std::string body, bool raw = false) {
    return {std::move(command), {{"content-type", "application/json"}}, std::move(body), raw};
}

TEST(PercentDecoding, DecodesEscapesAndKeepsBrokenOnes) {
    // Hex digits in escapes may be either case; an escape that is cut short or not hex stays as
    // written, and %00 becomes a NUL byte inside the string.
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
    // The host must be exactly localhost under the aerie scheme; a longer host, a port, user info,
    // another scheme or an empty text is refused, while path, query and fragment are free.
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

TEST(InvokeParsing, ReadsAJsonOrBytesPayload) {
    auto json =
        parse_invoke_request(call_of("plugin:event|listen", R"({"event":"x","handler":3})"));
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(json->command, "plugin:event|listen");
    EXPECT_EQ(std::get<Json>(json->payload), Json({{"event", "x"}, {"handler", 3}}));
    // payload_text keeps the body exactly as sent, beside the parsed value.
    EXPECT_EQ(*json->payload_text, R"({"event":"x","handler":3})");
    EXPECT_EQ(json->headers, (Headers{{"content-type", "application/json"}}));

    auto array = parse_invoke_request(call_of("fs_read_dir", "[1,2]"));
    ASSERT_TRUE(array);
    EXPECT_EQ(std::get<Json>(array->payload), Json({1, 2}));

    // An empty body is read as an empty object.
    auto empty = parse_invoke_request(call_of("ports_list", ""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::get<Json>(empty->payload), Json::object());

    // The length is given because the body starts with a NUL byte; a raw body is not parsed, so
    // text that is not JSON passes through as bytes.
    auto bytes = parse_invoke_request(call_of("save", std::string("\0{not json", 10), true));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<Bytes>(bytes->payload),
              Bytes({0, '{', 'n', 'o', 't', ' ', 'j', 's', 'o', 'n'}));
}

TEST(InvokeParsing, AnswersMalformedCallsWithAnErrorText) {
    // An empty command, cut-off JSON, text that is not JSON, text after the JSON, a NUL and
    // garbage after valid JSON (13 + 1 + 7 = 21 bytes), and nesting 50,000 deep are all refused.
    const InvokeRequest cases[] = {
        call_of("", "{}"),
        call_of("fs_read_dir", "{\"dirPath\":"),
        call_of("fs_read_dir", "not json"),
        call_of("fs_read_dir", "{} trailing"),
        call_of("gateway_set_port", std::string("{\"port\":4108}\0garbage", 21)),
        call_of("plugin:event|emit", "{\"event\":\"e\",\"payload\":" + std::string(50'000, '[') +
                                         std::string(50'000, ']') + "}"),
    };
    for (const auto& request : cases) {
        auto parsed = parse_invoke_request(request);
        EXPECT_FALSE(parsed) << request.command << " " << request.body;
        if (!parsed) {
            // A refusal must also say why.
            EXPECT_FALSE(parsed.error().empty());
        }
    }
}

GVariant* call_parameters(const char* command, std::string_view inside, bool raw = false,
                          const char* member_key = "", guint64 json_length = 0) {
    GVariantBuilder headers;
    g_variant_builder_init(&headers, G_VARIANT_TYPE("a(ss)"));
    g_variant_builder_add(&headers, "(ss)", "x-trace", "7");
    // ref_sink takes ownership of the floating variant, so each caller must unref it.
    return g_variant_ref_sink(g_variant_new(
        "(tsa(ss)b@ayst)", guint64{42}, command, &headers, raw,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inside.data(), inside.size(), 1), member_key,
        json_length));
}

// The largest text argument may travel after the JSON text of the others, unescaped.
TEST(InvokeParsing, PutsATextArgumentThatFollowsTheJsonUnderItsKey) {
    const std::string json = R"({"filePath":"/v/a.md","encoding":null})";
    const std::string text = "caf\xC3\xA9 \"quoted\" \\ line\n\xEF\xBF\xBD";
    // The body is the JSON followed by the text, and json.size() marks where the JSON ends.
    GVariant* params = call_parameters("fs_write_file", json + text, false, "content", json.size());
    auto call = read_call(params, -1);
    g_variant_unref(params);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->request.member_key, "content");
    auto parsed = parse_invoke_request(std::move(call->request));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(std::get<Json>(parsed->payload),
              Json({{"filePath", "/v/a.md"}, {"encoding", nullptr}, {"content", text}}));
    // payload_text holds only the JSON part, without the text after it.
    EXPECT_EQ(*parsed->payload_text, json);

    // A member that would replace one of the JSON's, or comes after an empty JSON text.
    auto again = parse_invoke_request(
        {"fs_write_file", {}, R"({"content":1})" + text, false, "content", 13});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(std::get<Json>(again->payload)["content"], text);

    // What the extension never sends is refused: a member of raw bytes, a JSON length without a
    // member, a JSON length past the body, a member that is not UTF-8, JSON that is no object.
    struct Case {
        GVariant* params;
        InvokeRequest request;
    };
    // A raw call with a member, and a JSON length without a member key, are refused already by
    // read_call.
    GVariant* raw = call_parameters("fs_write_file", json + text, true, "content", json.size());
    GVariant* no_key = call_parameters("fs_write_file", json, false, "", 4);
    EXPECT_EQ(read_call(raw, -1).error(), "the call is malformed");
    EXPECT_EQ(read_call(no_key, -1).error(), "the call is malformed");
    g_variant_unref(raw);
    g_variant_unref(no_key);
    // A JSON length one past the body, a trailing byte that is not UTF-8, and a JSON array instead
    // of an object.
    const InvokeRequest refused[] = {
        {"fs_write_file", {}, json, false, "content", json.size() + 1},
        {"fs_write_file", {}, json + "\xFF", false, "content", json.size()},
        {"fs_write_file", {}, "[1]" + text, false, "content", 3},
    };
    for (const auto& request : refused)
        EXPECT_EQ(parse_invoke_request(request).error(), "the call is malformed") << request.body;
    // A lone "{" parses as no JSON, which gives the error naming the command rather than the
    // malformed one.
    EXPECT_EQ(parse_invoke_request({"fs_write_file", {}, "{" + text, false, "content", 1}).error(),
              "the body of the call to fs_write_file is not valid JSON");
}

TEST(CallMessage, ReadsTheCallWithItsPayloadInsideOrInAMemfd) {
    GVariant* inside = call_parameters("fs_read_dir", R"({"dirPath":"/"})");
    // Passing -1 as the descriptor means the payload must be inline.
    auto call = read_call(inside, -1);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->document, 42u);
    EXPECT_EQ(call->request.command, "fs_read_dir");
    EXPECT_EQ(call->request.headers, (Headers{{"x-trace", "7"}}));
    EXPECT_EQ(call->request.body, R"({"dirPath":"/"})");
    EXPECT_FALSE(call->request.raw);

    const std::string large(200'000, 'p');
    // 200,000 bytes in a sealed memfd, while the message's inline payload is left empty.
    channel::UniqueFd memfd = channel::sealed_memfd_of("test", large);
    GVariant* outside = call_parameters("fs_write_file", "");
    auto from_memfd = read_call(outside, memfd.get());
    ASSERT_TRUE(from_memfd) << from_memfd.error();
    EXPECT_EQ(from_memfd->request.body, large);

    // A payload in both places, another format, or no parameters at all: refused with a text.
    EXPECT_EQ(read_call(inside, memfd.get()).error(), "the call is malformed");
    GVariant* other = g_variant_ref_sink(g_variant_new("(ts)", guint64{1}, "fs_read_dir"));
    EXPECT_EQ(read_call(other, -1).error(), "the call is malformed");
    EXPECT_EQ(read_call(nullptr, -1).error(), "the call is malformed");
    // Descriptor 1,000,000 is not open here, so its payload cannot be read.
    EXPECT_EQ(read_call(outside, 1'000'000).error(),
              "the payload of the call to fs_write_file is unreadable");
    for (GVariant* params : {inside, outside, other})
        g_variant_unref(params);
}

// A memfd holding `bytes`, sealed with `seals`.
channel::UniqueFd memfd_sealed_with(std::string_view bytes, int seals) {
    // Writes the bytes and then adds only the given seals, so each case can leave out a seal.
    channel::UniqueFd fd = channel::make_memfd("test", bytes.size());
    EXPECT_TRUE(fd && channel::write_at(fd.get(), bytes, 0));
    EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, seals), 0);
    return fd;
}

TEST(CallMessage, RefusesAPayloadThatIsNotASealedMemfdOrIsOverTheLimitWithoutReadingIt) {
    const std::string body(10'000, 'b');
    const std::string not_sealed =
        "the payload of the call to fs_write_file is not in a sealed memfd";
    // All three seals together are the shape the host accepts.
    constexpr int fixed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    channel::UniqueFd pipe_read(pipe_ends[0]), pipe_write(pipe_ends[1]);
    FILE* file = std::tmpfile();
    ASSERT_TRUE(file);
    std::fputs(body.c_str(), file);
    std::fflush(file);

    // A sparse memfd just over the limit costs its sender nothing; the host never takes the
    // memory for it.
    channel::UniqueFd over_limit = channel::make_memfd("test", channel::call_payload_limit + 1);
    ASSERT_TRUE(over_limit && channel::seal(over_limit.get()));
    // The 10,000-byte body with all three seals, which must be read in full.
    channel::UniqueFd at_limit_shape = memfd_sealed_with(body, fixed);

    const struct {
        const char* what;
        int fd;
        std::string expected;
    } cases[] = {
        {"not sealed", memfd_sealed_with(body, 0).release(), not_sealed},
        {"size sealed, still writable",
         memfd_sealed_with(body, F_SEAL_SHRINK | F_SEAL_GROW).release(), not_sealed},
        {"writes sealed, may grow", memfd_sealed_with(body, F_SEAL_WRITE | F_SEAL_SHRINK).release(),
         not_sealed},
        {"a pipe", pipe_read.get(), not_sealed},
        {"a file", fileno(file), not_sealed},
        {"over the limit", over_limit.get(),
         "the payload of the call to fs_write_file is larger than the limit of 1 GiB"},
        {"sealed as the extension seals it", at_limit_shape.get(), ""},
    };
    GVariant* outside = call_parameters("fs_write_file", "");
    for (const auto& [what, fd, expected] : cases) {
        auto call = read_call(outside, fd);
        // An empty expected text marks the one case that must be read.
        if (expected.empty()) {
            ASSERT_TRUE(call) << what << ": " << call.error();
            EXPECT_EQ(call->request.body, body);
        } else {
            // A call wrongly accepted prints "read", so the mismatch shows which case got through.
            EXPECT_EQ(call ? "read" : call.error(), expected) << what;
        }
    }
    // Only the released memfds need closing here; UniqueFd closes the pipe and the other memfds,
    // and the tmpfile is closed next.
    for (int owned : {cases[0].fd, cases[1].fd, cases[2].fd})
        close(owned);
    std::fclose(file);
    g_variant_unref(outside);
}

} // namespace
} // namespace aerie::gtk
