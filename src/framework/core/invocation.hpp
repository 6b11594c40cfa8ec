#pragma once

#include "framework/core/application_handle.hpp"
#include "framework/core/json.hpp"
#include "framework/core/resolver.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aerie {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The payload of one call: a JSON value (normally an object) or raw bytes.
using InvokePayload = std::variant<Json, Bytes>;

// The webview a call came from, and the application behind it.
struct InvokingWebview {
    std::string window_label;
    std::string webview_label;
    // Whether the calling page is of the application's own origin.
    bool local_origin = true;
    ApplicationHandle app;
    // The document of the page that called (0 where the host tells documents not apart).
    std::uint64_t document = 0;
};

struct InvokeMessage {
    InvokingWebview webview;
    Headers headers;
    std::string command;
    InvokePayload payload;
    // The JSON text the payload was parsed from, when it came as text.
    std::shared_ptr<const std::string> payload_text;
};

// One call of the page, as the framework hands it to a handler, which owns it from then on.
struct CommandInvocation {
    InvokeMessage message;
    Resolver resolver;
};

} // namespace aerie
