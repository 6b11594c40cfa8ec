#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/result.hpp"

#include <memory>
#include <string>

namespace aerie::gtk {

// One call of the page as the web-process extension hands it over.
struct InvokeRequest {
    std::string command;
    Headers headers;
    std::string body;
    // The page sent raw bytes rather than a JSON text.
    bool raw = false;
    // A text argument that follows the JSON text of the others in `body`, as its UTF-8: its key
    // and the JSON text's length ("" and 0 for none).
    std::string member_key = {};
    std::size_t json_length = 0;
};

// What a served call carries on to the application.
struct ParsedInvoke {
    std::string command;
    Headers headers;
    InvokePayload payload;
    std::shared_ptr<const std::string> payload_text;
};

// The call a well-formed request stands for: the payload is the raw bytes as they came, or
// the JSON value of the text (an empty text is an empty object), with the text argument that
// follows it, if any, put in under its key.
// A request that is not a call is answered with the returned error text.
Result<ParsedInvoke> parse_invoke_request(InvokeRequest request);

} // namespace aerie::gtk
