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
constexpr auto quiet_time = std::chrono::milliseconds(4);

void read_loop(ChunkChannel::Sender sender, platform::PtyReader reader) {
    Chunk buffer(read_size);
    for (;;) {
        auto count = reader.read(buffer);
        if (!count || *count == 0)
            return;
        if (!sender.send(Chunk(buffer.begin(), buffer.begin() + *count)))
            return;
    }
}

void forward_output(aerie::ApplicationHandle app, SessionId session, platform::PtyReader reader) {
    auto [sender, receiver] = ChunkChannel::open();
    std::optional<std::thread> reading;
    try {
        reading.emplace(read_loop, std::move(sender), std::move(reader));
    } catch (const std::system_error&) {
        // Nothing can be read without the loop: end without events.
        return;
    }
    OutputBatch batch;
    for (;;) {
        auto received = batch.empty()
                            ? receiver.receive()
                            : receiver.receive_until(std::chrono::steady_clock::now() + quiet_time);
        if (received.outcome == ChunkChannel::Outcome::closed) {
            flush_output(batch, session, app);
            break;
        }
        if (received.outcome == ChunkChannel::Outcome::timed_out || batch.append(received.chunk))
            flush_output(batch, session, app);
    }
    reading->join();
}

} // namespace

aerie::Result<OutputForwarder> OutputForwarder::start(aerie::ApplicationHandle app,
                                                      SessionId session,
                                                      platform::PtyReader reader) {
    try {
        return OutputForwarder(
            std::thread(forward_output, std::move(app), std::move(session), std::move(reader)));
    } catch (const std::system_error& failure) {
        return aerie::error(platform::os_error_text(failure.code()));
    }
}

OutputForwarder::~OutputForwarder() {
    if (batcher_.joinable())
        batcher_.join();
}

} // namespace kestrune::terminal
