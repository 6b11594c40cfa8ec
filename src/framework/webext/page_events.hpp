#pragma once

typedef struct _WebKitWebPage WebKitWebPage;
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace aerie::channel {

// Takes the host's messages to `page`: an event reaches the page's callback only while the
// document it was registered by shows in the main frame, and that document is of the
// application's origin; any other event is dropped. `data` is the extension.
int receive_page_message(WebKitWebPage* page, WebKitUserMessage* message, void* data);

} // namespace aerie::channel
