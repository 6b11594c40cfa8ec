/*
 * Runs a child program through posix_spawn with standard input read from /dev/null and standard
 * output and error sent into two pipes. It polls both pipes until each reaches end of file, hands
 * every piece it reads to a callback, and only then waits for the child. The three entry points
 * are layered: each narrower one calls the next with a callback that appends into a string, and
 * moves that string into the result on success. Both pipes are made close-on-exec, so the child
 * keeps only the copies placed on descriptors 1 and 2.
 */
#include "platform/child_process.hpp"

#include "platform/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrune::platform {
namespace {

// Closes whichever end is still open when it goes out of scope, so every early return releases
// both pipes; -1 marks an end already closed by hand.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    ~Pipe() {
        if (read_end >= 0)
            close(read_end);
        if (write_end >= 0)
            close(write_end);
    }
};

// The pointers borrow from `texts`, which must outlive the array and stay unchanged; the trailing
// nullptr ends the list as exec expects.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const auto& t : texts)
        pointers.push_back(const_cast<char*>(t.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Reads both pipes together, so a child that fills one pipe while the other stays empty never
// blocks both sides. poll skips an fd of -1, and open_count counts the pipes still unfinished. A
// poll error other than EINTR ends the loop with the pipes unread.
void drain(Pipe& out, Pipe& err, const std::function<void(std::string_view)>& on_output,
           const std::function<void(std::string_view)>& on_errors) {
    pollfd fds[2] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are taken too, since a pipe whose writer closed may report only
            // those; the read then returns 0 and retires it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                std::string_view piece(buffer, static_cast<std::size_t>(n));
                (i == 0 ? on_output : on_errors)(piece);
            } else if (n == 0 || errno != EINTR) {
                // End of file, or any read error other than EINTR, retires this pipe; EINTR leaves
                // it for the next poll.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

} // namespace

aerie::Result<ChildOutput> run_captured(const ChildCommand& command) {
    std::string output;
    auto result = run_streaming(command, [&](std::string_view piece) { output.append(piece); });
    if (result)
        result->stdout_bytes = std::move(output);
    return result;
}

aerie::Result<ChildOutput> run_streaming(const ChildCommand& command,
                                         const std::function<void(std::string_view)>& on_output) {
    std::string errors;
    auto result =
        run_streaming(command, on_output, [&](std::string_view piece) { errors.append(piece); });
    if (result)
        result->stderr_bytes = std::move(errors);
    return result;
}

aerie::Result<ChildOutput> run_streaming(const ChildCommand& command,
                                         const std::function<void(std::string_view)>& on_output,
                                         const std::function<void(std::string_view)>& on_errors) {
    // With no program to run, the error is the EINVAL text.
    if (command.argv.empty())
        return aerie::error(os_error_text(EINVAL));
    Pipe out, err;
    int out_fds[2], err_fds[2];
    if (pipe2(out_fds, O_CLOEXEC) != 0)
        return aerie::error(last_os_error_text());
    out.read_end = out_fds[0];
    out.write_end = out_fds[1];
    if (pipe2(err_fds, O_CLOEXEC) != 0)
        return aerie::error(last_os_error_text());
    err.read_end = err_fds[0];
    err.write_end = err_fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
    if (command.working_dir)
        posix_spawn_file_actions_addchdir_np(&actions, command.working_dir->c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    // The child starts with every signal at its default action and none blocked, whatever the
    // parent ignores or masks.
    sigfillset(&default_signals);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    auto argv = c_strings(command.argv);
    std::vector<char*> envp;
    if (command.environment)
        envp = c_strings(*command.environment);
    char** env = command.environment ? envp.data() : environ;

    pid_t pid = -1;
    bool search_path = command.argv[0].find('/') == std::string::npos;
    int failure = search_path ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), env)
                              : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number rather than setting errno.
    if (failure != 0)
        return aerie::error(os_error_text(failure));

    // The parent's copies of the write ends must close, or drain would never see end of file while
    // a writer stayed open.
    close(out.write_end);
    out.write_end = -1;
    close(err.write_end);
    err.write_end = -1;

    ChildOutput result;
    drain(out, err, on_output, on_errors);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // For example, a child killed by signal 9 gives 137, and exit(3) gives 3.
    result.exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return result;
}

} // namespace kestrune::platform
