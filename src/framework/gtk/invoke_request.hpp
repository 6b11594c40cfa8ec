#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/result.hpp"
#include "framework/gtk/invoke_key.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace aerie::gtk {

// The URL path under which the page posts its calls: "/.aerie/ipc/<command>".
inline constexpr std::string_view invoke_path_prefix = "/.aerie/ipc/";
inline constexpr std::string_view invoke_key_header = "Aerie-Invoke-Key";

bool is_invoke_path(std::string_view path);

// One request of the invoke channel as the web view hands it over.
struct InvokeRequest {
    std::string method;
    // The URL path, still percent-encoded.
    std::string path;
    Headers headers;
    std::string body;
    // The current address of the web view the request came from.
    std::string caller_uri;
};

// What a served call carries on to the application.
struct ParsedInvoke {
    std::string command;
    Headers headers;
    InvokePayload payload;
    std::shared_ptr<const std::string> payload_text;
};

// The value of header `name` (compared without regard to case), if present.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Whether the caller may use the channel: its page is of the application's origin and the
// request carries this start's key. The refusal is the error text of the answer.
Status check_caller(const InvokeRequest& request, const InvokeKey& key);

// The call a well-formed request stands for: the percent-decoded command name, the headers
// without the key, and the payload: raw bytes for "application/octet-stream", JSON otherwise
// (an empty body is an empty object).
// A request that is not a call is answered with the returned error text.
Result<ParsedInvoke> parse_invoke_request(InvokeRequest request);

} // namespace aerie::gtk
