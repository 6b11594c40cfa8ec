#pragma once

#include <string>
#include <string_view>

namespace aerie::gtk {

// The random key of one start of the program. Only pages of the application's origin receive
// it, and the invoke channel serves only calls that carry it.
class InvokeKey {
public:
    // A new key of 32 random bytes from the kernel's generator, written as hex.
    static InvokeKey generate();
    explicit InvokeKey(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    // Compares in time independent of where `candidate` first differs.
    bool matches(std::string_view candidate) const;

private:
    std::string text_;
};

} // namespace aerie::gtk
