#pragma once

#include "framework/core/resolver.hpp"
#include "framework/core/task_pool.hpp"

#include <functional>
#include <memory>

namespace kestrune::terminal {

// The input calls of every session, in the order they were received. A call joins the line as
// it is received, on the thread that receives calls; one task at a time takes the calls from
// the front of the line and runs them, in order, until the line is empty. The calls only post
// their input to the sessions' writers and never wait for a write, so no worker waits for
// input and a burst of keystrokes costs one task, not one per keystroke.
class InputLine {
    struct Shared;

public:
    InputLine();

    // Puts `call` at the end of the line, and starts a task on `tasks` to work through the
    // line when none is at it. An exception that escapes `call` answers `resolver`.
    void join(std::function<void()> call, aerie::Resolver resolver, aerie::TaskPool& tasks);

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace kestrune::terminal
