#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrune::fs_bridge {

// Cuts a stream of bytes into lines: "\n" ends a line and a "\r" just before it is dropped;
// the last line needs no "\n". Each line is handed on as text, with invalid UTF-8 replaced by
// U+FFFD.
class LineStream {
public:
    using OnLine = std::function<void(std::string_view)>;
    explicit LineStream(OnLine on_line) : on_line_(std::move(on_line)) {}

    void feed(std::string_view bytes);
    // Hands on the last line when the stream did not end with "\n".
    void finish();

private:
    void hand_on(std::string_view raw);

    OnLine on_line_;
    std::string partial_;
};

} // namespace kestrune::fs_bridge
