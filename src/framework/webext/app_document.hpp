#pragma once

#include "framework/webext/document_channel.hpp"

namespace aerie::channel {

// Whether `frame` shows a document of the application: one at an address of the application's
// origin whose security origin is that origin too. A frame sandboxed without allow-same-origin
// shows the application's address with an opaque origin of its own, and so does not.
bool shows_app_document(const Extension& extension, WebKitFrame* frame);

} // namespace aerie::channel
