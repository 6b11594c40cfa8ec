#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef struct _WebKitWebExtension WebKitWebExtension;
typedef struct _WebKitScriptWorld WebKitScriptWorld;
typedef struct _WebKitWebPage WebKitWebPage;
typedef struct _WebKitFrame WebKitFrame;

namespace aerie::channel {

// The extension's settings for the life of the web process, and the events that its pages
// held and have since taken, by page, not yet told to the host.
struct Extension {
    WebKitWebExtension* web_extension;
    std::string origin;
    std::map<std::uint64_t, std::vector<std::uint64_t>> taken = {};
    unsigned taken_source = 0;
};

// Gives the document that `frame` now shows its channel to the native side: a frozen object
// under the page global, with the document's id and `invoke(command, payload, headers)`,
// which sends one call (payload a JSON text or a Uint8Array, headers an array of name/value
// pairs) and gives a promise of its answer. The main frame's document also announces itself.
void install_document_channel(const Extension& extension, WebKitScriptWorld* world,
                              WebKitWebPage* page, WebKitFrame* frame);

} // namespace aerie::channel
