#pragma once

#include <string>
#include <utility>
#include <variant>

namespace aerie {

// The text of a failure, as the page receives it.
struct Error {
    std::string text;
};

inline Error error(std::string text) {
    return Error{std::move(text)};
}

// A value or the error text that replaced it. Failures travel as values, never as exceptions.
template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
    Result(Error failure) : outcome_(std::in_place_index<1>, std::move(failure.text)) {}

    bool ok() const { return outcome_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(outcome_); }
    const T& value() const& { return std::get<0>(outcome_); }
    T&& value() && { return std::get<0>(std::move(outcome_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(outcome_); }
    Error take_error() && { return Error{std::get<1>(std::move(outcome_))}; }

private:
    std::variant<T, std::string> outcome_;
};

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status success() {
    return Unit{};
}

} // namespace aerie
