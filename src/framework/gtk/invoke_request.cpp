#include "framework/gtk/invoke_request.hpp"

#include "framework/core/json_reader.hpp"

namespace aerie::gtk {

Result<ParsedInvoke> parse_invoke_request(InvokeRequest request) {
    if (request.command.empty())
        return error("the call names no command");
    ParsedInvoke call{std::move(request.command), std::move(request.headers), Json::object(), {}};
    if (request.raw) {
        call.payload = Bytes(request.body.begin(), request.body.end());
        return call;
    }
    auto payload = read_call_payload(call.command, request.body);
    if (!payload)
        return std::move(payload).take_error();
    call.payload = std::move(*payload);
    call.payload_text = std::make_shared<const std::string>(std::move(request.body));
    return call;
}

} // namespace aerie::gtk
