#pragma once

#include "framework/core/application_handle.hpp"
#include "framework/core/json.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aerie {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The payload of one call: a JSON value (normally an object) or raw bytes.
using InvokePayload = std::variant<Json, Bytes>;

// The one answer of a call. `body` is JSON text, except for a successful answer marked `raw`,
// whose body is bytes handed to the page as they are.
struct InvokeAnswer {
    bool ok = true;
    std::string body;
    bool raw = false;

    // Text that is not valid UTF-8 is written with U+FFFD in place of the invalid bytes.
    template <class J> static std::string to_text(const J& value) {
        if (value.is_string())
            if (auto plain = plain_string_text(value.template get_ref<const std::string&>()))
                return std::move(*plain);
        return value.dump(-1, ' ', false, J::error_handler_t::replace);
    }

    // The JSON text of a string that needs no escape (printable ASCII without quote or
    // backslash), made without the writer's per-character work; nothing for any other string.
    // Large Base64 file contents take this road.
    static std::optional<std::string> plain_string_text(const std::string& text);
    static InvokeAnswer success(const Json& value) { return {true, to_text(value), false}; }
    static InvokeAnswer success(const OrderedJson& value) { return {true, to_text(value), false}; }
    static InvokeAnswer success_raw(std::string bytes) { return {true, std::move(bytes), true}; }
    static InvokeAnswer failure(const std::string& text) {
        return {false, to_text(Json(text)), false};
    }
};

// Answers one call exactly once. Copies share the call: the first answer wins and later ones
// are ignored. A call whose last resolver is dropped unanswered is answered with an error, so
// the page never waits forever.
class Resolver {
public:
    using Deliver = std::function<void(InvokeAnswer)>;

    Resolver() = default;
    explicit Resolver(Deliver deliver);

    void resolve(InvokeAnswer answer) const;
    bool answered() const;

private:
    struct Call;
    std::shared_ptr<Call> call_;
};

// The webview a call came from, and the application behind it.
struct InvokingWebview {
    std::string window_label;
    std::string webview_label;
    // Whether the calling page is of the application's own origin.
    bool local_origin = true;
    ApplicationHandle app;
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
