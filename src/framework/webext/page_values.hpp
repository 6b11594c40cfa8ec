#pragma once

#include "framework/webext/channel_protocol.hpp"

#include <string_view>

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
typedef struct _GVariant GVariant;
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace aerie::channel {

// A body as the native side sent it: inside the message, or in the message's memfd.
struct Body {
    std::string_view in_message;
    int fd = -1;
    std::size_t fd_length = 0;
};

// The body of `message` whose inline bytes are `in_message` (an "ay") and whose memfd, if
// any, holds `fd_length` bytes.
Body body_of(WebKitUserMessage* message, GVariant* in_message, std::size_t fd_length);

// The page's value of a body: parsed JSON (the text itself when it is not JSON), an
// ArrayBuffer, or a string. Null when the body cannot be read.
JSCValue* page_value(JSCContext* context, BodyKind kind, const Body& body);

} // namespace aerie::channel
