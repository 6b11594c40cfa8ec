#pragma once

#include "framework/core/json.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace aerie {

struct BodyWriter;
struct TextMember;

// The one answer of a call. `body` is JSON text, except for a successful answer marked `raw`,
// whose body is bytes handed to the page as they are, and one marked `text`, whose body is the
// UTF-8 text of a string answer (the page receives it as a string, never as JSON to parse).
// A `raw` or `text` answer may come as a `writer` of its body. A JSON object answer may have
// `text_members`, which its `body` holds as null.
struct InvokeAnswer {
    bool ok = true;
    std::string body;
    bool raw = false;
    bool text = false;
    std::shared_ptr<const BodyWriter> writer = nullptr;
    std::shared_ptr<const std::vector<TextMember>> text_members = nullptr;

    // The answer as JSON text (not for raw answers).
    std::string json_text() const;
    // The body, written out when it came as a writer (one that cannot fail; see `written_out`).
    std::string body_bytes() const;

    // Text that is not valid UTF-8 is written with U+FFFD in place of the invalid bytes.
    template <class J> static std::string to_text(const J& value) {
        if (value.is_string())
            if (auto plain = plain_string_text(value.template get_ref<const std::string&>()))
                return std::move(*plain);
        return value.dump(-1, ' ', false, J::error_handler_t::replace);
    }

    // The JSON text of a string that needs no escape (printable ASCII without quote or
    // backslash), made without the writer's per-character work; nothing for any other string.
    // A large plain text read by the fs plugin takes this road.
    static std::optional<std::string> plain_string_text(const std::string& text);
    static InvokeAnswer success(const Json& value) { return {true, to_text(value), false}; }
    // A string value taken over whole: it goes to the page as text, with no copy made.
    static InvokeAnswer success(Json&& value) {
        if (value.is_string())
            return success_text(std::move(value.get_ref<std::string&>()));
        return success(static_cast<const Json&>(value));
    }
    static InvokeAnswer success(const OrderedJson& value) { return {true, to_text(value), false}; }
    static InvokeAnswer success_raw(std::string bytes) { return {true, std::move(bytes), true}; }
    static InvokeAnswer success_raw(BodyWriter writer);
    static InvokeAnswer success_text(std::string text) {
        return {true, std::move(text), false, true};
    }
    static InvokeAnswer success_text(BodyWriter writer);
    // A JSON object (`object`, its text members null) and its text members.
    static InvokeAnswer success_record(std::string object, std::vector<TextMember> members);
    static InvokeAnswer failure(const std::string& text) {
        return {false, to_text(Json(text)), false};
    }
};

// The body of a large answer, written once straight where it goes (the page's shared memory)
// when the answer is delivered, in pieces in order from the start (a piece at offset 0 starts
// it over): `write(offset, into)` puts the body's `into.size()` bytes from `offset` at `into`,
// or answers false when the body cannot be written whole (a file that cannot be read to its
// end). The call is then answered with `instead()` (an error, say), never with part of the
// body. A text's bytes are UTF-8.
struct BodyWriter {
    std::size_t length = 0;
    std::function<bool(std::size_t offset, std::span<char> into)> write;
    std::function<InvokeAnswer()> instead;
};

// A string member of a JSON object answer that travels as its own UTF-8 text, put into the
// object under `name` as it reaches the page: it is never written or parsed as JSON. Its
// writer writes from memory and cannot fail.
struct TextMember {
    std::string name;
    BodyWriter text;
};

inline InvokeAnswer InvokeAnswer::success_record(std::string object,
                                                 std::vector<TextMember> members) {
    return {true,    std::move(object),
            false,   false,
            nullptr, std::make_shared<const std::vector<TextMember>>(std::move(members))};
}

inline InvokeAnswer InvokeAnswer::success_raw(BodyWriter writer) {
    return {true, {}, true, false, std::make_shared<const BodyWriter>(std::move(writer))};
}

inline InvokeAnswer InvokeAnswer::success_text(BodyWriter writer) {
    return {true, {}, false, true, std::make_shared<const BodyWriter>(std::move(writer))};
}

// The answer with its body written out in pieces of `piece` bytes, as its delivery writes it:
// a writer that cannot write its body whole gives the answer in its place (written out too; an
// answer in place of that one that fails as well is answered with an error).
InvokeAnswer written_out(InvokeAnswer answer, std::size_t piece = std::size_t{1} << 20);

// Answers one call exactly once. Copies share the call: the first answer wins and later ones
// are ignored. A call whose last resolver is dropped unanswered is answered with an error, so
// the page never waits forever.
class Resolver {
public:
    using Deliver = std::function<void(InvokeAnswer)>;

    Resolver() = default;
    explicit Resolver(Deliver deliver);

    void resolve(InvokeAnswer answer) const;
    bool answered() const;

private:
    struct Call;
    std::shared_ptr<Call> call_;
};

} // namespace aerie
