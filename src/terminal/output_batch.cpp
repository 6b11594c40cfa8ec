/*
 * Turns the raw terminal bytes held in a batch into UTF-8 text and emits that text as one
 * session's `terminal:data` event.
 */
#include "terminal/output_batch.hpp"

#include "platform/utf8.hpp"

#include <string_view>

namespace kestrune::terminal {

std::string OutputBatch::take_text() {
    std::string_view held = bytes_;
    std::size_t complete = platform::utf8_complete_prefix(held);
    std::string text;
    // Only a valid prefix followed by an unfinished tail is split off; the tail's bytes stay for
    // the next chunk.
    if (complete < held.size() && platform::is_valid_utf8(held.substr(0, complete))) {
        text.assign(held.substr(0, complete));
        bytes_.erase(0, complete);
        return text;
    }
    text = platform::is_valid_utf8(held) ? std::string(held) : platform::utf8_lossy(held);
    bytes_.clear();
    return text;
}

bool flush_output(OutputBatch& batch, const SessionId& session, const aerie::EventFlow& flow) {
    if (batch.empty())
        return true;
    std::string text = batch.take_text();
    // Text is empty when everything held is an unfinished character, which is held back and not
    // emitted.
    if (text.empty())
        return true;
    return flow
        .emit("terminal:data",
              aerie::OrderedJson{{"sessionId", session}, {"data", std::move(text)}})
        .ok();
}

} // namespace kestrune::terminal
