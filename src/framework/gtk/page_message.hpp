#pragma once

#include "framework/core/resolver.hpp"
#include "framework/core/result.hpp"
#include "framework/gtk/call_message.hpp"
#include "framework/gtk/event_outbox.hpp"
#include "framework/gtk/segment_pool.hpp"
#include "framework/webext/channel_protocol.hpp"
#include "platform/unique_fd.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitUserMessage WebKitUserMessage;
typedef struct _GVariant GVariant;

namespace aerie::gtk {

// A body on its way to the page: inside its message when small, else in a memfd written on
// the thread that makes it, so the main thread only hands it over. A large body's memfd is a
// segment on loan, which the page gives back once read; a body dropped unsent gives it back.
struct OutgoingBody {
    std::string in_message;
    kestrune::platform::UniqueFd fd;
    std::size_t fd_length = 0;
    SegmentPool::Loan loan;
};

// Where a body goes: the page `page`, whose segments come from `pool`.
struct BodyDestination {
    SegmentPool& pool;
    SegmentPool::Borrower page;
};

// The JSON of a string whose text is not valid UTF-8, with U+FFFD in place of the invalid
// bytes: such a string goes to the page as JSON, any other as its text. Nothing for valid text.
std::optional<std::string> json_of_invalid_text(std::string_view text);

// A copy of `body` on its way.
OutgoingBody outgoing_body(const BodyDestination& destination, std::string_view body);

// A body written by `writer` once, straight into the memfd that carries it (inside the message
// when small), on the calling thread; nothing when the writer could not write it whole.
std::optional<OutgoingBody> written_body(const BodyDestination& destination,
                                         const BodyWriter& writer);

// The bytes of `parts` one after the other, on their way (in a segment of the pool whenever
// they need a memfd).
OutgoingBody gathered_body(const BodyDestination& destination,
                           std::span<const std::string_view> parts);

// The body of a record answer (see `channel::BodyKind::record`): the object's JSON text and its
// text members, written from the members' own writers, in order.
BodyWriter record_writer(std::string object,
                         std::shared_ptr<const std::vector<TextMember>> members);

// The reply to a call (ownership of the floating message goes to the caller). The body's loan
// goes with the message, which is to be sent at once.
WebKitUserMessage* answer_message(bool ok, channel::BodyKind kind, OutgoingBody body);
// The message of a batch of events, whose payloads, one after the other, are `payloads`. The
// payloads' loan stays with the caller, who ends it once the page has answered the batch.
WebKitUserMessage* events_message(const std::vector<EventOutbox::Sent>& events,
                                  const OutgoingBody& payloads);

// The sequence numbers of events in a message of the extension's "(at)" (the reply to a batch,
// or the events taken since); none when it has another form.
std::vector<std::uint64_t> sequences_of(GVariant* params);

// Reads the call in `message`, its payload from the memfd where it came in one.
Result<IncomingCall> read_call_message(WebKitUserMessage* message);

} // namespace aerie::gtk
