/*
 * Reads output that arrives in arbitrary pieces with two states: while in_rest_ is false it
 * collects up to a NUL (a path), and while it is true up to a line break (the rest of a match).
 * take_until keeps a part cut by a piece boundary in partial_. end_path and end_rest switch the
 * state, and hand_on counts each record and passes it on.
 */
#include "fs_bridge/ripgrep_output.hpp"

#include "platform/utf8.hpp"

namespace kestrune::fs_bridge {

RipgrepOutputReader::RipgrepOutputReader(Shape shape, OnRecord on_record, PathExists path_exists)
    : shape_(shape), on_record_(std::move(on_record)), path_exists_(std::move(path_exists)) {}

void RipgrepOutputReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        // A path ends at its NUL, the rest of a match's line at the line break.
        auto part = take_until(in_rest_ ? '\n' : '\0', bytes);
        if (!part)
            return;
        if (in_rest_)
            end_rest(*part);
        else
            end_path(*part);
        // Cleared only after the part is handled, because the part may be a view into partial_
        // itself.
        partial_.clear();
    }
}

void RipgrepOutputReader::finish() {
    if (in_rest_)
        hand_on(path_, partial_);
    in_rest_ = false;
    partial_.clear();
}

std::optional<std::string_view> RipgrepOutputReader::take_until(char end, std::string_view& bytes) {
    std::size_t at = bytes.find(end);
    if (at == std::string_view::npos) {
        partial_.append(bytes);
        bytes = {};
        return std::nullopt;
    }
    std::string_view part = bytes.substr(0, at);
    bytes.remove_prefix(at + 1);
    if (partial_.empty())
        return part;
    return partial_.append(part);
}

void RipgrepOutputReader::end_path(std::string_view printed) {
    if (shape_ == Shape::file_list) {
        hand_on(printed, {});
        return;
    }
    // Copied because printed can be a view into partial_, which feed clears next.
    path_ = path_of(printed);
    in_rest_ = true;
}

void RipgrepOutputReader::end_rest(std::string_view rest) {
    // Only one "\r" is dropped.
    if (rest.ends_with('\r'))
        rest.remove_suffix(1);
    hand_on(path_, rest);
    in_rest_ = false;
}

std::string_view RipgrepOutputReader::path_of(std::string_view printed) const {
    std::size_t last_break = printed.rfind('\n');
    if (last_break == std::string_view::npos)
        return printed;
    // Starts are tried from the front, so the longest part that exists wins: for
    // "warning\nnotes/a\nb.md" the whole text is asked about first, then "notes/a\nb.md", with
    // "b.md" as the fallback.
    for (std::size_t start = 0; start <= last_break;) {
        std::string_view candidate = printed.substr(start);
        if (path_exists_ && path_exists_(candidate))
            return candidate;
        start = printed.find('\n', start) + 1;
    }
    return printed.substr(last_break + 1);
}

void RipgrepOutputReader::hand_on(std::string_view path, std::string_view rest) {
    // Empty paths are skipped and not counted.
    if (path.empty())
        return;
    ++records_;
    // A line break or NUL is never part of a bad sequence, so each part is repaired alone.
    if (platform::is_valid_utf8(path) && platform::is_valid_utf8(rest)) {
        on_record_({path, rest});
        return;
    }
    // Both parts are repaired when either one is bad; these locals outlive the call.
    std::string text_path = platform::utf8_lossy(path);
    std::string text_rest = platform::utf8_lossy(rest);
    on_record_({text_path, text_rest});
}

} // namespace kestrune::fs_bridge
