#include "framework/gtk/invoke_request.hpp"

#include "framework/core/json_reader.hpp"
#include "framework/core/percent_decoding.hpp"
#include "framework/gtk/app_origin.hpp"

#include <algorithm>
#include <cctype>

namespace aerie::gtk {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "application/json; charset=utf-8" gives "application/json".
std::string media_type(std::string_view content_type) {
    std::string_view type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front())))
        type.remove_prefix(1);
    while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back())))
        type.remove_suffix(1);
    std::string lowered(type);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

} // namespace

bool is_invoke_path(std::string_view path) {
    return path.starts_with(invoke_path_prefix) ||
           path == invoke_path_prefix.substr(0, invoke_path_prefix.size() - 1);
}

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (equal_ignoring_case(key, name))
            return value;
    return std::nullopt;
}

Status check_caller(const InvokeRequest& request, const InvokeKey& key) {
    if (!is_app_origin(request.caller_uri))
        return error("calls are accepted only from pages of the application's origin");
    auto presented = find_header(request.headers, invoke_key_header);
    if (!presented || !key.matches(*presented))
        return error("the call does not carry a valid invoke key");
    return success();
}

Result<ParsedInvoke> parse_invoke_request(InvokeRequest request) {
    if (request.method != "POST")
        return error("the invoke channel takes POST requests, not " + request.method);
    if (!request.path.starts_with(invoke_path_prefix))
        return error("the call names no command");
    std::string command =
        percent_decode(std::string_view(request.path).substr(invoke_path_prefix.size()));
    if (command.empty())
        return error("the call names no command");

    ParsedInvoke call{std::move(command), std::move(request.headers), Json::object(), {}};
    // The key has done its work here; the commands never see it.
    std::erase_if(call.headers,
                  [](const auto& h) { return equal_ignoring_case(h.first, invoke_key_header); });
    auto content_type = find_header(call.headers, "Content-Type");
    if (content_type && media_type(*content_type) == "application/octet-stream") {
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
