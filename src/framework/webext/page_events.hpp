#pragma once

typedef struct _WebKitWebPage WebKitWebPage;
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace aerie::channel {

// Takes the host's messages to `page`: an event reaches the page's callback only while the
// document it was registered by shows in the main frame, and that document is of the
// application's origin; any other event is dropped. A paced event whose callback answers with
// a promise is held until the promise settles; the host learns which events are held in the
// reply to their message, and which are taken later in a message of its own. `data` is the
// extension.
int receive_page_message(WebKitWebPage* page, WebKitUserMessage* message, void* data);

} // namespace aerie::channel
