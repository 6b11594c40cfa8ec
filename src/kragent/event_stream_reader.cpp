/*
 * Parses a server-sent-events byte stream chunk by chunk. feed checks UTF-8 and holds back a
 * sequence cut at the chunk's end. read_text splits the valid text into lines whatever their
 * ending, and take_line collects data values until a blank line hands the event to the caller's
 * deque. The UTF-8 tail, the unfinished line and the unfinished event's data persist between
 * feeds, and finish reports a tail that never completed.
 */
#include "kragent/event_stream_reader.hpp"

#include "platform/utf8.hpp"

#include <cstring>

namespace kestrune::kragent {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

aerie::Status not_utf8() {
    return aerie::error("Event stream is not valid UTF-8");
}

// The position of the next CR or LF at or after `from`, or npos.
std::size_t line_end(std::string_view text, std::size_t from) {
    const char* begin = text.data() + from;
    const char* end = text.data() + text.size();
    auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
    // Searching for CR only before the first LF finds whichever ending comes first: in "a\r\nb" LF
    // is at 2, so CR is sought in [0, 2) and found at 1.
    auto* cr = static_cast<const char*>(std::memchr(begin, '\r', (lf ? lf : end) - begin));
    const char* found = cr ? cr : lf;
    return found ? static_cast<std::size_t>(found - text.data()) : std::string_view::npos;
}

} // namespace

aerie::Status EventStreamReader::feed(std::string_view bytes, std::deque<std::string>& events) {
    std::string joined;
    if (!utf8_carry_.empty()) {
        joined = std::move(utf8_carry_) + std::string(bytes);
        utf8_carry_.clear();
        bytes = joined;
    }
    auto bad = platform::first_utf8_error(bytes);
    // Text before the first bad byte is read even when the chunk fails, so the events it completes
    // still reach the caller.
    auto read = read_text(bytes.substr(0, bad ? bad->offset : bytes.size()), events);
    if (!read || !bad)
        return read;
    // A sequence cut by the end of the chunk may be completed by the next one.
    if (bad->invalid_length)
        return not_utf8();
    utf8_carry_ = std::string(bytes.substr(bad->offset));
    return aerie::success();
}

aerie::Status EventStreamReader::finish() {
    line_.clear();
    data_.clear();
    return utf8_carry_.empty() ? aerie::success() : not_utf8();
}

aerie::Status EventStreamReader::read_text(std::string_view text, std::deque<std::string>& events) {
    if (!stream_started_ && !text.empty()) {
        stream_started_ = true;
        if (text.starts_with(byte_order_mark))
            text.remove_prefix(byte_order_mark.size());
    }
    std::size_t at = 0;
    // A CR ended the previous chunk, so an LF opening this one belongs to the same CRLF and is
    // skipped.
    if (skip_line_feed_ && !text.empty()) {
        skip_line_feed_ = false;
        if (text[0] == '\n')
            at = 1;
    }
    while (at < text.size()) {
        std::size_t end = line_end(text, at);
        std::string_view piece = text.substr(at, end == std::string_view::npos ? end : end - at);
        // The limit counts the buffered part plus the new piece, so a line spread over many chunks
        // is caught as soon as it grows past it.
        if (line_.size() + piece.size() > event_limit_)
            return too_large();
        if (end == std::string_view::npos) {
            line_.append(piece);
            break;
        }
        aerie::Status taken = aerie::success();
        if (line_.empty()) {
            taken = take_line(piece, events);
        } else {
            line_.append(piece);
            taken = take_line(line_, events);
            line_.clear();
        }
        if (!taken)
            return taken;
        at = end + 1;
        if (text[end] == '\r') {
            if (at < text.size()) {
                if (text[at] == '\n')
                    ++at;
            } else {
                // The CR is the last byte of this text, so only the next chunk shows whether an LF
                // follows.
                skip_line_feed_ = true;
            }
        }
    }
    return aerie::success();
}

aerie::Status EventStreamReader::too_large() const {
    return aerie::error("Event stream has an event larger than " + std::to_string(event_limit_) +
                        " bytes");
}

aerie::Status EventStreamReader::take_line(std::string_view line, std::deque<std::string>& events) {
    if (line.empty()) {
        if (data_.empty())
            return aerie::success();
        // Each value was followed by a line feed, and dropping the last one leaves them joined:
        // "data: a" and "data: b" give "a\nb".
        data_.pop_back();
        events.push_back(std::move(data_));
        data_.clear();
        return aerie::success();
    }
    if (line[0] == ':')
        return aerie::success();
    std::size_t colon = line.find(':');
    std::string_view field = line.substr(0, colon);
    if (field != "data")
        return aerie::success();
    std::string_view value;
    if (colon != std::string_view::npos) {
        value = line.substr(colon + 1);
        if (value.starts_with(' '))
            value.remove_prefix(1);
    }
    // The data so far holds a line feed after each line, where the joined data has one
    // between lines.
    if (data_.size() + value.size() > event_limit_)
        return too_large();
    data_.append(value);
    data_.push_back('\n');
    return aerie::success();
}

} // namespace kestrune::kragent
