/*
 * Starts a program directly with posix_spawn, with stdin on /dev/null and both stdout and stderr
 * in a truncated log file of mode 0600. running() polls with waitpid and WNOHANG and caches the
 * first status it reaps in status_. Once status_ is set, the process is never waited on again.
 * wait_for_exit() polls running() every 100 ms until the deadline, and the destructor kills and
 * reaps a process still running.
 */
#include "started_program.hpp"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrune::testing {

aerie::Result<std::unique_ptr<StartedProgram>>
StartedProgram::start(const std::filesystem::path& program, const std::filesystem::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // dup2 of 1 onto 2 runs after the log is opened as 1, so stderr joins the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string path = program.string();
    std::vector<char*> argv{path.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn takes the path as given, without a PATH search, and returns an error number.
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return aerie::error("cannot start " + path + ": " + std::to_string(failed));
    return std::unique_ptr<StartedProgram>(new StartedProgram(pid));
}

StartedProgram::~StartedProgram() {
    if (running()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool StartedProgram::running() {
    // A reaped pid must not be waited on again, so the cached status answers from then on.
    if (status_)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = status;
    return !status_;
}

std::optional<int> StartedProgram::wait_for_exit(std::chrono::seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // This is empty if the program still runs at the deadline.
    return status_;
}

} // namespace kestrune::testing
