#pragma once

#include "framework/core/event_flow.hpp"
#include "terminal/session_id.hpp"

#include <cstddef>
#include <span>
#include <string>

namespace kestrune::terminal {

// Output gathered between two emits, and the start of a character whose other bytes have not
// arrived yet.
class OutputBatch {
public:
    // A batch is due once it holds this many bytes.
    static constexpr std::size_t due_size = 32768;

    OutputBatch() { bytes_.reserve(due_size); }

    // Adds a chunk as it was read; answers whether the batch is now due.
    bool append(std::span<const char> chunk) {
        bytes_.append(chunk.data(), chunk.size());
        return bytes_.size() >= due_size;
    }

    bool empty() const { return bytes_.empty(); }

    // The held output as text, leaving the batch empty. When the only flaw is a character cut
    // off at the end, its bytes stay to be completed by the next chunk; any other invalid
    // bytes are replaced with U+FFFD, a cut-off character at the end included.
    std::string take_text();

private:
    std::string bytes_;
};

// Emits the batch's text as `terminal:data` for `session` in `flow`, unless there is none
// yet, waiting while the flow has no room. A failed emit loses the batch. Answers false once
// the flow is closed.
bool flush_output(OutputBatch& batch, const SessionId& session, const aerie::EventFlow& flow);

} // namespace kestrune::terminal
