#include "platform/process_control.hpp"

#include "platform/unique_fd.hpp"

#include <climits>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrune::platform {

bool kill_process(ProcessId pid) {
    if (pid == 0 || pid > static_cast<ProcessId>(INT_MAX))
        return false;
    // The handle names this one process, so the checks and the signal cannot reach another
    // process that takes over the id in between.
    UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!process)
        return false;
    // The handle reads as ready once the process has ended, also while it waits to be reaped.
    pollfd ended{process.get(), POLLIN, 0};
    if (poll(&ended, 1, 0) != 0)
        return false;
    return syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) == 0;
}

} // namespace kestrune::platform
