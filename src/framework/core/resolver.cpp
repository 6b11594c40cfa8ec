/*
 * Renders call answers as JSON text, filling members or bodies from their BodyWriter objects, and
 * turns a written answer into one held in memory. A Resolver shares one Call record whose atomic
 * flag lets an answer be delivered at most once. A record destroyed without an answer delivers a
 * failure.
 */
#include "framework/core/resolver.hpp"

#include <algorithm>
#include <atomic>

namespace aerie {

namespace {

// Whether `text` needs no escape in JSON.
bool is_plain_string(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\')
            return false;
    return true;
}

} // namespace

std::optional<std::string> InvokeAnswer::plain_string_text(const std::string& text) {
    if (!is_plain_string(text))
        return std::nullopt;
    std::string json;
    json.reserve(text.size() + 2);
    json.push_back('"');
    json.append(text);
    json.push_back('"');
    return json;
}

std::string InvokeAnswer::json_text() const {
    if (text_members) {
        // The body holds an object's JSON text; each text member is written at its full length and
        // set under its name, replacing any member of that name already there.
        OrderedJson object = OrderedJson::parse(body);
        for (const TextMember& member : *text_members) {
            std::string written(member.text.length, '\0');
            member.text.write(0, written);
            object[member.name] = std::move(written);
        }
        return to_text(object);
    }
    // When text is set, the body's bytes are sent as one JSON string; otherwise the body is
    // already JSON text.
    return text ? to_text(Json(body_bytes())) : body;
}

std::string InvokeAnswer::body_bytes() const {
    if (!writer)
        return body;
    std::string written(writer->length, '\0');
    writer->write(0, written);
    return written;
}

namespace {

// The body of `writer` written out, or nothing when it could not be written whole.
std::optional<std::string> write_out(const BodyWriter& writer, std::size_t piece) {
    std::string body(writer.length, '\0');
    // The loop runs at least once, so an empty body still gets one zero-length write; a length of
    // 10 with piece 4 writes 4, 4, then 2 bytes.
    for (std::size_t offset = 0; offset < writer.length || offset == 0; offset += piece) {
        const std::size_t length = std::min(piece, writer.length - offset);
        if (!writer.write(offset, std::span<char>(body.data() + offset, length)))
            return std::nullopt;
        if (length == 0)
            break;
    }
    return body;
}

} // namespace

InvokeAnswer written_out(InvokeAnswer answer, std::size_t piece) {
    // A failing writer is replaced by its instead() answer, at most twice, and a writer still left
    // after that becomes a failure.
    for (int tries = 0; answer.writer && tries < 2; ++tries) {
        const std::shared_ptr<const BodyWriter> writer = std::move(answer.writer);
        if (auto body = write_out(*writer, piece)) {
            answer.body = std::move(*body);
            return answer;
        }
        answer = writer->instead();
    }
    if (answer.writer)
        return InvokeAnswer::failure("the answer could not be sent");
    return answer;
}

struct Resolver::Call {
    Deliver deliver;
    std::atomic<bool> answered{false};

    ~Call() {
        if (!answered.exchange(true) && deliver)
            deliver(InvokeAnswer::failure("the command ended without an answer"));
    }
};

Resolver::Resolver(Deliver deliver) : call_(std::make_shared<Call>()) {
    call_->deliver = std::move(deliver);
}

void Resolver::resolve(InvokeAnswer answer) const {
    // Only the first resolve delivers; later ones, and a Resolver with no call, do nothing.
    if (!call_ || call_->answered.exchange(true))
        return;
    if (call_->deliver)
        call_->deliver(std::move(answer));
}

bool Resolver::answered() const {
    return call_ && call_->answered.load();
}

} // namespace aerie
