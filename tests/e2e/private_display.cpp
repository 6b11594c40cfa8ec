/*
 * Starts a private Xvfb server, learns its display number over a pipe, and stops the server when
 * the object goes. start() spawns the server with its standard streams on /dev/null and the pipe's
 * write end as descriptor 3. It then reads the number the server writes there and builds the
 * object with a name such as ":99". The constructor points DISPLAY at that name through ScopedEnv,
 * and the destructor sends SIGTERM and reaps the process.
 */
#include "private_display.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestrune::testing {
namespace {

// Reads the display number the server writes once it takes connections.
std::string read_display_number(int fd) {
    std::string number;
    pollfd ready{fd, POLLIN, 0};
    // Each character may take up to 30 seconds. The loop ends on timeout, poll error, end of file,
    // a failed read or a newline, so a silent server yields an empty string.
    while (poll(&ready, 1, 30'000) == 1) {
        char c = 0;
        if (read(fd, &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    return number;
}

} // namespace

aerie::Result<std::unique_ptr<PrivateDisplay>> PrivateDisplay::start() {
    int channel[2];
    // O_CLOEXEC keeps both ends out of the child. The dup2 onto descriptor 3 makes a copy without
    // that flag, so the server holds only descriptor 3.
    if (pipe2(channel, O_CLOEXEC) != 0)
        return aerie::error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The write end, as descriptor 3, is where the server names its display.
    posix_spawn_file_actions_adddup2(&actions, channel[1], 3);
    std::vector<std::string> args = {"Xvfb", "-displayfd",   "3",         "-screen",
                                     "0",    "1920x1080x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for Xvfb and returns an error number instead of setting errno.
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that exits unheard gives end of file at once
    // rather than the full timeout.
    close(channel[1]);
    if (failed != 0) {
        close(channel[0]);
        return aerie::error("cannot start Xvfb: " + std::to_string(failed));
    }
    const std::string number = read_display_number(channel[0]);
    close(channel[0]);
    // A server that named nothing is killed and reaped, so no process outlives the failed start.
    if (number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return aerie::error("Xvfb named no display");
    }
    return std::unique_ptr<PrivateDisplay>(new PrivateDisplay(pid, ":" + number));
}

PrivateDisplay::~PrivateDisplay() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

} // namespace kestrune::testing
