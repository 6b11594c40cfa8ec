#pragma once

// What the extension reads from the native side's messages, before any of it reaches a page:
// the answer to a call and an event. Nothing here needs the web process.

#include "framework/webext/channel_protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GVariant GVariant;

namespace aerie::channel {

// A body as the native side sent it: inside the message (a view into its parameters), or the
// `fd_length` bytes of the message's memfd from `fd_offset` on.
struct Body {
    std::string_view in_message;
    int fd = -1;
    std::size_t fd_length = 0;
    std::size_t fd_offset = 0;

    std::size_t length() const { return fd >= 0 ? fd_length : in_message.size(); }
    // The `length` bytes from `offset` (within the body).
    Body part(std::size_t offset, std::size_t length) const;
};

// Copies the body's `length()` bytes to `into`; false when the memfd holds fewer.
bool copy_body(const Body& body, void* into);

// A record's parts (see `BodyKind::record`).
struct Record {
    struct Text {
        std::string name;
        Body text;
    };
    Body object;
    std::vector<Text> texts;
};

// The parts of a record's body; nothing when its lengths do not tile it exactly, or a name is
// not plain text (empty, or holding NUL).
std::optional<Record> read_record(const Body& body);

struct Answer {
    bool ok = false;
    BodyKind kind = BodyKind::json;
    Body body;
};

struct Event {
    std::uint64_t document = 0;
    std::uint64_t handler = 0;
    const char* head = ""; // the envelope without its payload, JSON
    BodyKind kind = BodyKind::json;
    Body body; // the payload
    std::uint64_t sequence = 0;
    bool paced = false;
};

// The answer or the events in the parameters of a message whose memfd is `fd` (-1 when it has
// none). Nothing when the message is malformed: another format, an unknown kind of body (an
// event's payload is JSON or text), a body both inside the message and in a memfd, a length
// or a loan without a memfd, a memfd shorter than the length given, or payload lengths that do
// not add up to the body's. The views stay valid while `params` lives.
std::optional<Answer> read_answer(GVariant* params, int fd);
std::optional<std::vector<Event>> read_events(GVariant* params, int fd);

// The loan of the host's segment that the answer in `params` names, 0 for none or when `params`
// has another format. Found whatever else the message holds, so that the segment goes back
// also when the message cannot be used. (The host takes back a batch of events' segment once
// the batch is answered.)
std::uint64_t answer_loan(GVariant* params);

} // namespace aerie::channel
