/*
 * Runs one session's output path on two threads joined by a bounded chunk channel. start spawns
 * the batcher (forward_output), and the batcher spawns the read loop. The read loop passes on each
 * read of up to 16,384 bytes. The batcher waits for a first chunk, then waits at most 4 ms for
 * each further one, and emits when the wait times out, when the batch is due by size, or when the
 * channel closes. stop only closes the forwarder's flow; the destructor then waits for the
 * batcher, which in turn waits for the read loop.
 */
#include "terminal/output_forwarder.hpp"

#include "platform/os_error.hpp"
#include "terminal/chunk_channel.hpp"
#include "terminal/output_batch.hpp"

#include <chrono>
#include <optional>
#include <system_error>

namespace kestrune::terminal {
namespace {

constexpr std::size_t read_size = 16384;
// What the read loop may read ahead of the batcher before it waits.
constexpr std::size_t read_ahead = 4 * read_size;
constexpr auto quiet_time = std::chrono::milliseconds(4);

// Ends on a read error, at end of output (a zero-byte read), or when a send is refused; returning
// releases the sender.
void read_loop(ChunkChannel::Sender sender, platform::PtyReader reader) {
    Chunk buffer(read_size);
    for (;;) {
        auto count = reader.read(buffer);
        if (!count || *count == 0)
            return;
        // Each chunk is copied at its exact length, so the buffer can be reused for the next read.
        if (!sender.send(Chunk(buffer.begin(), buffer.begin() + *count)))
            return;
    }
}

void forward_output(aerie::EventFlow flow, SessionId session, platform::PtyReader reader) {
    auto [sender, receiver] = ChunkChannel::open(read_ahead);
    std::optional<std::thread> reading;
    try {
        reading.emplace(read_loop, std::move(sender), std::move(reader));
    } catch (const std::system_error&) {
        // Nothing can be read without the loop: end without events.
        return;
    }
    {
        // Released before the join: a read loop waiting to send gives up.
        auto receiving = std::move(receiver);
        OutputBatch batch;
        for (;;) {
            // With nothing held, the wait has no deadline. Once output is held, the 4 ms deadline
            // restarts at every chunk, so a steady stream is flushed only by size.
            auto received =
                batch.empty()
                    ? receiving.receive()
                    : receiving.receive_until(std::chrono::steady_clock::now() + quiet_time);
            if (received.outcome == ChunkChannel::Outcome::closed) {
                flush_output(batch, session, flow);
                break;
            }
            // A timeout carries no chunk, and the short-circuit skips append; the flush then sends
            // what is already held.
            const bool due = received.outcome == ChunkChannel::Outcome::timed_out ||
                             batch.append(received.chunk);
            // A false flush means the flow is closed. Leaving the block releases the receiver, so
            // a read loop blocked in send gives up before the join.
            if (due && !flush_output(batch, session, flow))
                break;
        }
    }
    reading->join();
}

} // namespace

aerie::Result<OutputForwarder> OutputForwarder::start(aerie::ApplicationHandle app,
                                                      SessionId session,
                                                      platform::PtyReader reader) {
    aerie::EventFlow flow(std::move(app));
    try {
        return OutputForwarder(
            flow, std::thread(forward_output, flow, std::move(session), std::move(reader)));
    } catch (const std::system_error& failure) {
        return aerie::error(platform::os_error_text(failure.code()));
    }
}

void OutputForwarder::stop() {
    flow_.close();
}

// A moved-from forwarder has no thread and skips the join.
OutputForwarder::~OutputForwarder() {
    if (batcher_.joinable())
        batcher_.join();
}

} // namespace kestrune::terminal
