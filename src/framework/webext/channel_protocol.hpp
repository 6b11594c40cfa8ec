#pragma once

// The messages between the window host (UI process) and the web-process extension. Both sides
// are built from this one header; nothing here depends on either side's libraries.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace aerie::channel {

// A call of the page: "(tsa(ss)bayst)", the calling document, the command name, the headers,
// whether the payload is raw bytes, the payload when it travels in the message, and, for a
// JSON payload whose largest text argument travels after the JSON text of the others (as its
// UTF-8, so that it is never escaped), that argument's key and the JSON text's length ("" and 0
// for none). A larger payload comes as the message's one file descriptor (a memfd holding
// exactly it, sealed against growing, shrinking and writing), of `call_payload_limit` bytes at
// most.
inline constexpr const char* invoke_message = "aerie:invoke";
inline constexpr const char* invoke_format = "(tsa(ss)bayst)";

// The answer to a call: "(byaytt)", success, the body's kind, the body when it travels in the
// message, its length when it comes as the reply's one file descriptor (a memfd that holds at
// least that many bytes), and the loan of the segment the memfd is (see `release_message`),
// 0 for none.
inline constexpr const char* answer_message = "aerie:answer";
inline constexpr const char* answer_format = "(byaytt)";

// Events for listeners of documents, in one message: "(a(ttsyttb)ayt)", for each event the
// document, the page's callback, the JSON of the envelope without its payload, the payload's
// kind (JSON, or the text of a string), the payload's length, the event's sequence number and
// whether the page holds it while its listener's promise is pending; then the payloads one
// after the other, in the message or, with their total length, as the message's one file
// descriptor (a memfd that holds at least that many bytes, a segment of the host's the host
// takes back once the message is answered). The page receives each envelope with its payload
// put in. The extension replies once it has run the listeners, also to a message it cannot
// use: "(at)", the sequence numbers of the events it holds; it later sends `taken_message` as
// it takes them.
inline constexpr const char* events_message = "aerie:events";
inline constexpr const char* events_format = "(a(ttsyttb)ayt)";

// Events the page held and has now taken: "(at)", their sequence numbers.
inline constexpr const char* taken_message = "aerie:taken";

// The form of the reply to `events_message` and of `taken_message`.
inline constexpr const char* sequences_format = "(at)";

// A large answer comes in one of the host's reusable segments: a memfd whose size is sealed,
// lent to the web process until it has read the body (or dropped it, even a malformed message)
// and sends this back: "(t)", the loan. Each loan has an id of its own, so a late or repeated
// give-back ends no later loan of the same segment. A body in no segment comes in a memfd
// sealed against writes, used once.
inline constexpr const char* release_message = "aerie:release";
inline constexpr const char* release_format = "(t)";

// Sent once a document of the application's origin has its window object: "(t)", the
// document. It tells the host that the extension runs.
inline constexpr const char* document_message = "aerie:document";
inline constexpr const char* document_format = "(t)";

// What an answer's body holds.
enum class BodyKind : std::uint8_t {
    json = 0,   // JSON text, parsed into a value
    bytes = 1,  // raw bytes, an ArrayBuffer
    text = 2,   // UTF-8 text, a string
    record = 3, // a JSON object and string members of it that travel as their own texts
};

// A record's body: the length of the object's JSON text (8 bytes, little-endian), that text,
// and then for each text member the length of its name, the name, the length of its text and
// the text (lengths as before), to the end of the body. The page puts each text into the
// object under its name.
inline constexpr std::size_t record_length_size = 8;

// Bodies up to this size travel inside their message; larger ones in a memfd. WebKit carries a
// larger message in a shared-memory segment of its own, mapped and unmapped for each message,
// which costs more than a memfd read with pread: a stream of terminal output, in 32 KiB
// events, reaches the page at nearly twice the rate in memfds.
inline constexpr std::size_t inline_limit = 4 * 1024;

// The largest payload of a call. The window host reads a call's memfd into memory of its
// own, so it refuses a larger one (and one not sealed) without reading it.
inline constexpr std::size_t call_payload_limit = std::size_t{1} << 30;

// Bodies of at least this size travel in reusable segments.
inline constexpr std::size_t segment_minimum = 1024 * 1024;

// The name under which a document of the application's origin finds the channel.
inline constexpr const char* page_global = "__AERIE_CHANNEL__";

// Whether `uri` is a document of `origin` ("aerie://localhost" with any path, query or
// fragment). Other ports, user parts and hosts that merely begin alike are other origins.
constexpr bool is_of_origin(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin))
        return false;
    std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

} // namespace aerie::channel
