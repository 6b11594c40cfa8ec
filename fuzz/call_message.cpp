// A page's call as the window host reads it from the web-process extension's message: the
// message's parameters (any bytes, read as the call's format or as a value of any type) and
// perhaps a memfd with the payload. The host takes exactly the well-formed calls, and of those
// it reads every field as sent, the payload from the memfd when one came; a call the extension
// makes from any fields reads back as those fields. A call whose text argument follows its
// JSON text reads as the JSON with that text put in, or is refused.
#include "framework/gtk/call_message.hpp"

#include "framework/core/json_reader.hpp"
#include "framework/webext/channel_protocol.hpp"
#include "framework/webext/shared_memory.hpp"
#include "property.hpp"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>
#include <string>

namespace {

using aerie::gtk::IncomingCall;

// A text a "s" of a message can hold: UTF-8 without NUL.
std::string message_text(std::string text) {
    std::erase(text, '\0');
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string made(valid);
    g_free(valid);
    return made;
}

// The parameters the extension sends for `call`, its payload inside them or not.
GVariant* parameters_of(const IncomingCall& call, bool payload_inside) {
    GVariantBuilder headers;
    g_variant_builder_init(&headers, G_VARIANT_TYPE("a(ss)"));
    for (const auto& [name, value] : call.request.headers)
        g_variant_builder_add(&headers, "(ss)", name.c_str(), value.c_str());
    const std::string& body = call.request.body;
    GVariant* in_message = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body.data(),
                                                     payload_inside ? body.size() : 0, 1);
    return g_variant_ref_sink(g_variant_new(
        "(tsa(ss)b@ayst)", static_cast<guint64>(call.document), call.request.command.c_str(),
        &headers, call.request.raw, in_message, call.request.member_key.c_str(),
        static_cast<guint64>(call.request.json_length)));
}

// Whether the call's text argument, if any, follows the JSON text of others.
bool member_fits(GVariant* params) {
    gboolean raw = FALSE;
    const char* key = nullptr;
    guint64 json_length = 0;
    g_variant_get_child(params, 3, "b", &raw);
    g_variant_get_child(params, 5, "&s", &key);
    g_variant_get_child(params, 6, "t", &json_length);
    return *key == '\0' ? json_length == 0 : !raw;
}

std::string inline_payload(GVariant* params) {
    GVariant* bytes = g_variant_get_child_value(params, 4);
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(bytes, &size, 1);
    std::string payload(static_cast<const char*>(data), size);
    g_variant_unref(bytes);
    return payload;
}

void check_read(GVariant* params, const std::string* fd_payload) {
    aerie::channel::UniqueFd fd;
    if (fd_payload) {
        fd = aerie::channel::sealed_memfd_of("fuzz-call", *fd_payload);
        FUZZ_PROPERTY(fd);
    }
    auto call = aerie::gtk::read_call(params, fd ? fd.get() : -1);
    const bool well_formed =
        params && g_variant_is_of_type(params, G_VARIANT_TYPE(aerie::channel::invoke_format)) &&
        !(fd_payload && !inline_payload(params).empty()) && member_fits(params);
    FUZZ_PROPERTY(call.ok() == well_formed);
    if (!call) {
        FUZZ_PROPERTY(call.error() == "the call is malformed");
        return;
    }
    FUZZ_PROPERTY(call->request.body == (fd_payload ? *fd_payload : inline_payload(params)));
    GVariant* again = parameters_of(*call, !fd_payload);
    FUZZ_PROPERTY(g_variant_equal(again, params));
    g_variant_unref(again);
    // The call goes on to its parser, which answers any of them with a value or a text.
    const aerie::gtk::InvokeRequest sent = call->request;
    auto parsed = aerie::gtk::parse_invoke_request(std::move(call->request));
    FUZZ_PROPERTY(parsed || !parsed.error().empty());
    // A text argument after the JSON text is put in under its key, whole.
    if (parsed && !sent.member_key.empty()) {
        const std::string text = sent.body.substr(sent.json_length);
        auto json = aerie::read_call_payload(sent.command, sent.body.substr(0, sent.json_length));
        FUZZ_PROPERTY(json && json->is_object());
        (*json)[sent.member_key] = text;
        FUZZ_PROPERTY(std::get<aerie::Json>(parsed->payload) == *json);
        FUZZ_PROPERTY(*parsed->payload_text == sent.body.substr(0, sent.json_length));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int mode = input.ConsumeIntegralInRange<int>(0, 2);
    const bool with_fd = input.ConsumeBool();
    const std::string fd_payload = with_fd ? input.ConsumeRandomLengthString(1 << 20) : "";
    const std::string* fd = with_fd ? &fd_payload : nullptr;

    if (mode == 2) {
        IncomingCall call;
        call.document = input.ConsumeIntegral<std::uint64_t>();
        call.request.command = message_text(input.ConsumeRandomLengthString(64));
        call.request.raw = input.ConsumeBool();
        const int headers = input.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < headers; ++i)
            call.request.headers.emplace_back(message_text(input.ConsumeRandomLengthString(32)),
                                              message_text(input.ConsumeRandomLengthString(32)));
        if (input.ConsumeBool() && !call.request.raw) {
            call.request.member_key = message_text(input.ConsumeRandomLengthString(16));
            if (!call.request.member_key.empty())
                call.request.json_length = input.ConsumeIntegralInRange<std::size_t>(0, 64);
        }
        call.request.body = with_fd ? fd_payload : input.ConsumeRemainingBytesAsString();
        GVariant* params = parameters_of(call, !with_fd);
        auto read = aerie::gtk::read_call(params, -1);
        if (!with_fd) {
            FUZZ_PROPERTY(read && read->document == call.document &&
                          read->request.command == call.request.command &&
                          read->request.headers == call.request.headers &&
                          read->request.raw == call.request.raw &&
                          read->request.body == call.request.body &&
                          read->request.member_key == call.request.member_key &&
                          read->request.json_length == call.request.json_length);
        }
        check_read(params, fd);
        g_variant_unref(params);
        return 0;
    }

    const std::string bytes = input.ConsumeRemainingBytesAsString();
    GBytes* serialized = g_bytes_new(bytes.data(), bytes.size());
    const GVariantType* type =
        mode == 0 ? G_VARIANT_TYPE(aerie::channel::invoke_format) : G_VARIANT_TYPE_VARIANT;
    GVariant* value = g_variant_ref_sink(g_variant_new_from_bytes(type, serialized, FALSE));
    g_bytes_unref(serialized);
    GVariant* params = mode == 0 ? g_variant_ref(value) : g_variant_get_variant(value);
    check_read(params, fd);
    g_variant_unref(params);
    g_variant_unref(value);
    return 0;
}
