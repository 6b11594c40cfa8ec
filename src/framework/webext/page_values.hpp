#pragma once

#include "framework/webext/native_messages.hpp"

#include <optional>

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitUserMessage WebKitUserMessage;
typedef struct _WebKitWebPage WebKitWebPage;

namespace aerie::channel {

// The memfd that came with `message` (-1 when none); nothing when it came with several.
std::optional<int> message_fd(WebKitUserMessage* message);

// The page's value of a body: parsed JSON (the text itself when it is not JSON), an
// ArrayBuffer, or a string. Null when the body cannot be read.
JSCValue* page_value(JSCContext* context, BodyKind kind, const Body& body);

// Tells the host that the body of loan `loan` has been read or dropped (nothing for loan 0),
// so that the host may write its segment again.
void give_back_segment(WebKitWebPage* page, std::uint64_t loan);

} // namespace aerie::channel
