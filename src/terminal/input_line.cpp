#include "terminal/input_line.hpp"

#include "framework/core/call_guard.hpp"

#include <deque>
#include <mutex>

namespace kestrune::terminal {

struct InputLine::Shared {
    struct Call {
        std::function<void()> run;
        aerie::Resolver resolver;
    };

    std::mutex mutex;
    std::deque<Call> waiting;
    bool worked_on = false;

    void work_through() {
        std::deque<Call> taken;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (waiting.empty()) {
                    worked_on = false;
                    return;
                }
                taken.swap(waiting);
            }
            for (const auto& call : taken)
                aerie::answer_escaped_exceptions(call.resolver, call.run);
            taken.clear();
        }
    }

    // For a task the pool dropped without running it: the calls that wait are released, which
    // answers them, and the next call starts a task again.
    void give_up() {
        std::deque<Call> dropped;
        std::lock_guard lock(mutex);
        dropped.swap(waiting);
        worked_on = false;
    }

    // The task that works through the line; it gives up on the line when the pool releases it
    // without running it.
    class Visit {
    public:
        explicit Visit(std::shared_ptr<Shared> line) : line_(std::move(line)) {}
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;
        ~Visit() {
            if (!ran_)
                line_->give_up();
        }

        void run() {
            ran_ = true;
            line_->work_through();
        }

    private:
        std::shared_ptr<Shared> line_;
        bool ran_ = false;
    };
};

InputLine::InputLine() : shared_(std::make_shared<Shared>()) {}

void InputLine::join(std::function<void()> call, aerie::Resolver resolver, aerie::TaskPool& tasks) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->waiting.push_back({std::move(call), std::move(resolver)});
        if (shared_->worked_on)
            return;
        shared_->worked_on = true;
    }
    tasks.spawn([visit = std::make_shared<Shared::Visit>(shared_)] { visit->run(); });
}

} // namespace kestrune::terminal
