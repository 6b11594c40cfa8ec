#include "platform/process_control.hpp"

#include <climits>
#include <csignal>

namespace kestrune::platform {

bool kill_process(ProcessId pid) {
    if (pid == 0 || pid > static_cast<ProcessId>(INT_MAX))
        return false;
    return kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

} // namespace kestrune::platform
