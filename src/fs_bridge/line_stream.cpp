#include "fs_bridge/line_stream.hpp"

#include "platform/utf8.hpp"

namespace kestrune::fs_bridge {

void LineStream::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            partial_.append(bytes);
            return;
        }
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        if (partial_.empty()) {
            hand_on(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
            continue;
        }
        partial_.append(line);
        if (partial_.ends_with('\r'))
            partial_.pop_back();
        hand_on(partial_);
        partial_.clear();
    }
}

void LineStream::finish() {
    if (!partial_.empty())
        hand_on(partial_);
    partial_.clear();
}

void LineStream::hand_on(std::string_view raw) {
    // A line break is never part of a bad sequence, so lines can be repaired one by one.
    if (platform::is_valid_utf8(raw))
        on_line_(raw);
    else
        on_line_(platform::utf8_lossy(raw));
}

} // namespace kestrune::fs_bridge
