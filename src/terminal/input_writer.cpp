#include "terminal/input_writer.hpp"

#include "framework/core/command_results.hpp"
#include "platform/os_error.hpp"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <vector>

namespace kestrune::terminal {
namespace {

// Input that waits to be written, beyond which a posting is refused.
constexpr std::size_t waiting_bound = 16u << 20;
// What one write gathers from the postings that wait (a larger posting goes out alone).
constexpr std::size_t batch_bound = 64u << 10;

struct Posting {
    std::string data;
    aerie::Resolver resolver;
};

void answer(const aerie::Resolver& resolver, const aerie::Status& outcome) {
    aerie::respond_to_invoke(resolver, aerie::command_result_unit(outcome));
}

aerie::Status hung_up() {
    return aerie::error(platform::os_error_text(EIO));
}

// Writes the postings' bytes one after the other and answers each: null when all of its bytes
// were written, the write's error otherwise. The terminal is asked at least once, so empty
// input, written after the end of its shell, fails as other input does.
void write_batch(platform::PtyWriter& writer, std::vector<Posting>& batch, std::string& joined) {
    std::string_view bytes = batch.front().data;
    if (batch.size() > 1) {
        joined.clear();
        for (const auto& posting : batch)
            joined += posting.data;
        bytes = joined;
    }
    std::size_t written = 0;
    aerie::Status outcome = aerie::success();
    do {
        auto count = writer.write_some(bytes.substr(written));
        if (!count) {
            outcome = std::move(count).take_error();
            break;
        }
        written += *count;
    } while (written < bytes.size());
    std::size_t end = 0;
    for (const auto& posting : batch) {
        end += posting.data.size();
        // Empty input where the write failed came to a terminal that took nothing more.
        const bool taken = end < written || (end == written && (outcome || !posting.data.empty()));
        answer(posting.resolver, taken ? aerie::success() : outcome);
    }
}

} // namespace

struct InputWriter::Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Posting> waiting;
    std::size_t waiting_bytes = 0;
    bool closing = false;

    // Waits for postings and moves the next batch into `batch`; false once closing, after
    // answering whatever still waits.
    bool next_batch(std::vector<Posting>& batch) {
        std::deque<Posting> left;
        {
            std::unique_lock lock(mutex);
            arrived.wait(lock, [&] { return !waiting.empty() || closing; });
            if (!closing) {
                std::size_t bytes = 0;
                while (!waiting.empty() &&
                       (batch.empty() || bytes + waiting.front().data.size() <= batch_bound)) {
                    bytes += waiting.front().data.size();
                    batch.push_back(std::move(waiting.front()));
                    waiting.pop_front();
                }
                waiting_bytes -= bytes;
                return true;
            }
            left.swap(waiting);
            waiting_bytes = 0;
        }
        for (const auto& posting : left)
            answer(posting.resolver, hung_up());
        return false;
    }
};

void InputWriter::Inbox::post(std::string data, aerie::Resolver resolver) const {
    std::unique_lock lock(queue_->mutex);
    if (queue_->closing) {
        lock.unlock();
        return answer(resolver, hung_up());
    }
    if (queue_->waiting_bytes >= waiting_bound) {
        lock.unlock();
        return answer(resolver, aerie::error(platform::os_error_text(EAGAIN)));
    }
    queue_->waiting_bytes += data.size();
    queue_->waiting.push_back({std::move(data), std::move(resolver)});
    queue_->arrived.notify_one();
}

aerie::Result<InputWriter> InputWriter::start(platform::PtyWriter writer) {
    auto queue = std::make_shared<Queue>();
    try {
        std::thread thread([queue, writer = std::move(writer)]() mutable {
            std::vector<Posting> batch;
            std::string joined;
            while (queue->next_batch(batch)) {
                write_batch(writer, batch, joined);
                batch.clear();
            }
        });
        return InputWriter(std::move(queue), std::move(thread));
    } catch (const std::system_error& failure) {
        return aerie::error(platform::os_error_text(failure.code()));
    }
}

InputWriter::~InputWriter() {
    if (!queue_)
        return;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->closing = true;
        queue_->arrived.notify_one();
    }
    thread_.join();
}

} // namespace kestrune::terminal
