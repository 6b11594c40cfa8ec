#pragma once

#include "framework/core/result.hpp"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace kestrune::kragent {

// Reads a server-sent-events stream as the HTML Standard's event-stream format defines it and
// gives the data of each event: its data lines joined with line feeds. Lines may end in CR, LF
// or CRLF (also when a chunk ends between CR and LF); one space after a field's colon is not
// part of its value; a byte-order mark at the very start is skipped; comments and the fields
// other than "data" are ignored; a blank line ends an event, and an event without data is not
// given. The bytes must be valid UTF-8 (a sequence may be split between chunks).
class EventStreamReader {
public:
    // One event's data, or one line of the stream, may not grow beyond this.
    static constexpr std::size_t default_event_limit = 64u << 20;

    explicit EventStreamReader(std::size_t event_limit = default_event_limit)
        : event_limit_(event_limit) {}

    // Reads the next bytes of the stream and appends the data of every event they complete to
    // `events`. Fails, after giving the events that came before, when the bytes are not UTF-8
    // or an event outgrows the limit; the reader must not be fed after a failure.
    aerie::Status feed(std::string_view bytes, std::deque<std::string>& events);

    // The stream has ended. An event that was not ended by a blank line is dropped; the end
    // fails when it cuts a UTF-8 sequence.
    aerie::Status finish();

private:
    aerie::Status read_text(std::string_view text, std::deque<std::string>& events);
    aerie::Status take_line(std::string_view line, std::deque<std::string>& events);
    aerie::Status too_large() const;

    std::size_t event_limit_;
    bool stream_started_ = false;
    bool skip_line_feed_ = false;
    std::string utf8_carry_;
    std::string line_;
    std::string data_;
};

} // namespace kestrune::kragent
