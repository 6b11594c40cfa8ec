// 3,000 quick calls that wait for one another, started at once, as a burst of terminal input
// does: each waits for its turn, after every call before it, then writes for 50 us. Prints the
// threads the task pool starts and the time until all are done, with the pool's limits and
// without them (the reference, as the pool was before it had limits).
#include "framework/core/task_pool.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int calls = 3000;

struct Figure {
    std::size_t peak_workers = 0;
    double seconds = 0;
};

Figure run_calls(aerie::TaskPoolLimits limits) {
    aerie::TaskPool pool(limits);
    std::mutex mutex;
    std::condition_variable turn_changed;
    int next_turn = 0, turn = 0;
    auto started = std::chrono::steady_clock::now();
    Figure figure;
    for (int i = 0; i < calls; ++i) {
        pool.spawn([&] {
            std::unique_lock lock(mutex);
            int mine = next_turn++;
            turn_changed.wait(lock, [&] { return turn == mine; });
            lock.unlock();
            std::this_thread::sleep_for(50us);
            lock.lock();
            ++turn;
            turn_changed.notify_all();
        });
        figure.peak_workers = std::max(figure.peak_workers, pool.worker_count());
    }
    for (;;) {
        figure.peak_workers = std::max(figure.peak_workers, pool.worker_count());
        std::lock_guard lock(mutex);
        if (turn == calls)
            break;
    }
    figure.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return figure;
}

} // namespace

int main() {
    Figure bounded = run_calls({});
    constexpr auto no_limit = std::numeric_limits<std::size_t>::max();
    Figure unbounded = run_calls({.max_workers = no_limit, .max_long_workers = no_limit});
    std::printf("%d calls waiting for their turns: %zu threads at most and %.2f s with the pool's "
                "limits, against %zu threads and %.2f s without them\n",
                calls, bounded.peak_workers, bounded.seconds, unbounded.peak_workers,
                unbounded.seconds);
    return 0;
}
