#pragma once

#include "framework/core/resolver.hpp"
#include "framework/core/result.hpp"
#include "framework/gtk/call_message.hpp"
#include "framework/gtk/segment_pool.hpp"
#include "framework/webext/channel_protocol.hpp"
#include "platform/unique_fd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitUserMessage WebKitUserMessage;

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

// The reply to a call (ownership of the floating message goes to the caller). The body's loan
// goes with the message, which is to be sent at once.
WebKitUserMessage* answer_message(bool ok, channel::BodyKind kind, OutgoingBody body);
// One event for the callback `handler` of `document`: the JSON of its envelope without the
// payload, and the payload.
WebKitUserMessage* event_message(std::uint64_t document, std::uint64_t handler,
                                 const std::string& head, channel::BodyKind payload_kind,
                                 OutgoingBody payload);

// Reads the call in `message`, its payload from the memfd where it came in one.
Result<IncomingCall> read_call_message(WebKitUserMessage* message);

} // namespace aerie::gtk
