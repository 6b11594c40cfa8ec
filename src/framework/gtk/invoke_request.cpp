/*
 * Turns an `InvokeRequest` into a `ParsedInvoke` in one of three ways: raw bytes as they came, the
 * whole body read as JSON, or a JSON object followed by a UTF-8 text put in under `member_key`.
 */
#include "framework/gtk/invoke_request.hpp"

#include "framework/core/json_reader.hpp"
#include "platform/utf8.hpp"

namespace aerie::gtk {

Result<ParsedInvoke> parse_invoke_request(InvokeRequest request) {
    if (request.command.empty())
        return error("the call names no command");
    // The payload starts as an empty object and the payload text as null.
    ParsedInvoke call{std::move(request.command), std::move(request.headers), Json::object(), {}};
    if (request.raw) {
        call.payload = Bytes(request.body.begin(), request.body.end());
        return call;
    }
    if (request.member_key.empty()) {
        // The body's text is kept as `payload_text` alongside its parsed value.
        auto payload = read_call_payload(call.command, request.body);
        if (!payload)
            return std::move(payload).take_error();
        call.payload = std::move(*payload);
        call.payload_text = std::make_shared<const std::string>(std::move(request.body));
        return call;
    }
    if (request.json_length > request.body.size())
        return error("the call is malformed");
    // For the body `{"a":1}hi` with `json_length` 7, the JSON is `{"a":1}` and the member is "hi".
    std::string json = request.body.substr(0, request.json_length);
    // The text stays in the memory it came in.
    std::string& member = request.body;
    member.erase(0, request.json_length);
    if (kestrune::platform::first_utf8_error(member))
        return error("the call is malformed");
    auto payload = read_call_payload(call.command, json);
    if (!payload)
        return std::move(payload).take_error();
    // Only an object can take the member. Any member already under that key is replaced.
    if (!payload->is_object())
        return error("the call is malformed");
    (*payload)[request.member_key] = std::move(member);
    call.payload = std::move(*payload);
    call.payload_text = std::make_shared<const std::string>(std::move(json));
    return call;
}

} // namespace aerie::gtk
