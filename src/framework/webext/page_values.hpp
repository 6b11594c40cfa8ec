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

// Tells the host that the body in `segment` has been read (nothing for segment 0), so that
// the host may write the segment again.
void give_back_segment(WebKitWebPage* page, std::uint64_t segment);

} // namespace aerie::channel
