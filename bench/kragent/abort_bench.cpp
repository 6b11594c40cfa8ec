// The delay from an abort to its error event while the run waits on a silent event stream,
// against the delay of waking a sleeping thread through a condition variable as the reference.
#include "framework/core/application.hpp"
#include "kragent/kragent_state.hpp"
#include "local_http_server.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace kestrune;
using namespace std::chrono_literals;

// Notes when the run's error event arrives.
class ErrorClock final : public aerie::EventSink {
public:
    // Only the run's error event is timed. The time is stored under the lock before waking wait().
    void deliver(const std::string& event, const aerie::OrderedJson&) override {
        if (event != "kragent-run-error")
            return;
        std::lock_guard lock(mutex_);
        at_ = Clock::now();
        arrived_.notify_all();
    }

    // Blocks until an error time is stored, then clears it so the next iteration waits for a new
    // event. Two errors arriving before a wait keep only the later time.
    Clock::time_point wait() {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return at_.has_value(); });
        auto at = *at_;
        at_.reset();
        return at;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<Clock::time_point> at_;
};

void BM_AbortDelayOnASilentStream(benchmark::State& state) {
    // The POST gets a run id. Every other request gets an event stream with no events, so the run
    // waits on it.
    testing::LocalHttpServer server([](const testing::ReceivedRequest& request) {
        return request.method == "POST" ? testing::ScriptedResponse::json(R"({"run_id":"r1"})")
                                        : testing::ScriptedResponse::event_stream({});
    });
    auto kragent = kragent::KragentState::create();
    if (!kragent)
        std::abort();
    // Kept here as well so the loop can wait on the same sink the application delivers to.
    auto clock = std::make_shared<ErrorClock>();
    aerie::Builder builder;
    builder.manage(*kragent).event_sink(clock);
    aerie::ApplicationContext context;
    context.config.identifier = "com.kestrune.bench";
    auto app = builder.build(std::move(context));
    if (!app)
        std::abort();

    std::size_t answers = 0;
    for (auto _ : state) {
        kragent::RunRequest request;
        request.chat_id = "chat-1";
        request.url = server.url("/v1/runs");
        (*kragent)->start_run((*app)->handle(), std::move(request));
        // Each run makes two requests (the POST and the stream), so the expected count grows by
        // two. The third iteration waits for 6.
        answers += 2;
        if (!server.wait_for_answers(answers))
            std::abort();
        // Let the run settle into its wait for the stream's first byte.
        std::this_thread::sleep_for(20ms);
        // Taken just before the abort, so the delay covers the abort call and the event's
        // delivery.
        auto aborted = Clock::now();
        (*kragent)->abort_run("chat-1");
        auto delay = clock->wait() - aborted;
        // Manual time counts only this delay, not the setup or the 20 ms settle.
        state.SetIterationTime(std::chrono::duration<double>(delay).count());
    }
    (*app)->shutdown();
}
BENCHMARK(BM_AbortDelayOnASilentStream)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

// One thread waking another that waits on a condition variable, as the run's task waits.
void BM_ThreadWakeReference(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t wakes = 0, seen = 0;
    bool ending = false;
    Clock::time_point at;
    // The sleeper wakes when wakes differs from seen, stamps the time, then acknowledges by
    // setting seen and notifying.
    std::thread sleeper([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return wakes != seen || ending; });
            if (ending)
                return;
            at = Clock::now();
            seen = wakes;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        // Gives the sleeper time to settle into its wait, matching the 20 ms settle of the abort
        // benchmark.
        std::this_thread::sleep_for(20ms);
        // The lock is held while the start time is taken, so the sleeper cannot stamp before it.
        // The wait below releases the lock.
        std::unique_lock lock(mutex);
        auto started = Clock::now();
        ++wakes;
        changed.notify_all();
        changed.wait(lock, [&] { return seen == wakes; });
        state.SetIterationTime(std::chrono::duration<double>(at - started).count());
    }
    {
        std::lock_guard lock(mutex);
        // Set under the lock so the sleeper's predicate sees it once it wakes.
        ending = true;
    }
    changed.notify_all();
    sleeper.join();
}
BENCHMARK(BM_ThreadWakeReference)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

} // namespace
