#pragma once

#include "platform/process_snapshot.hpp"

namespace kestrune::platform {

// Ends the process `pid` at once (SIGKILL). False when no such process may be signalled by
// this user; ids that signal whole groups or every process (0 and those beyond the range of
// process ids) are never passed on.
bool kill_process(ProcessId pid);

} // namespace kestrune::platform
