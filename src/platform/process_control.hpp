#pragma once

#include "platform/process_snapshot.hpp"

namespace kestrune::platform {

// Ends the process `pid` at once (SIGKILL). False when no such process runs (one that has
// ended but is not reaped yet counts as ended) or this user may not signal it; ids that
// signal whole groups or every process (0 and those beyond the range of process ids) are
// never passed on.
bool kill_process(ProcessId pid);

} // namespace kestrune::platform
