#include "page_test.hpp"

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrune::testing {
namespace {

using aerie::Json;

class InstallAssistantFlow : public PageTest {};

TEST_F(InstallAssistantFlow, ChecksEveryToolAndLogsTheOutcome) {
    show("installer");
    page("document.querySelector('#installer-steps [data-step=\"2\"]').click();");
    // git is part of the build machine; the agent runtime is not installed here.
    wait("const state = (id) => document.querySelector(`#installer-tools "
         "[data-tool=\"${id}\"]`).dataset.state;"
         "return state('git') === 'installed' && state('kragent') === 'missing';");
    std::string log = page("return document.getElementById('installer-log').textContent;");
    EXPECT_NE(log.find("[git] command -v git: found"), std::string::npos) << log;
    EXPECT_NE(log.find("[kragent] command -v kragent: not found"), std::string::npos) << log;

    // The platform step shows the machine's own diagnostics.
    page("document.querySelector('#installer-steps [data-step=\"1\"]').click();");
    Json shown = page("return [...document.querySelectorAll('#installer-diagnostics dd')].map((d) "
                      "=> d.textContent);");
    ASSERT_EQ(shown.size(), 4u) << shown.dump();
    EXPECT_EQ(shown[0], "linux");
    EXPECT_EQ(shown[2], home_.path().string());
}

// A process of this test listening on a free local port until it is stopped.
class Listener {
public:
    Listener() {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execlp("python3", "python3", "-c",
                   "import socket, sys, time\n"
                   "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen()\n"
                   "print(s.getsockname()[1], flush=True)\n"
                   "time.sleep(600)\n",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        // The read end stays open while the process lives, so its output never fails it.
        output_ = out[0];
        char line[16] = {};
        ssize_t got = read(output_, line, sizeof line - 1);
        if (got > 0)
            port_ = std::atoi(line);
    }
    ~Listener() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The signal that ended the process, once it has ended; 0 while it runs.
    int ended_by_signal() {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_)
            return 0;
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
    bool reaped_ = false;
};

class CommandCenterFlow : public PageTest {};

TEST_F(CommandCenterFlow, AListeningServerIsShownAndStopped) {
    Listener listener;
    ASSERT_GT(listener.port(), 0);
    const std::string row = "document.querySelector('#ports-list tr[data-port=\"" +
                            std::to_string(listener.port()) + "\"]')";
    show("ports");
    wait("return " + row + " !== null;");
    EXPECT_EQ(page("return " + row + ".dataset.pid;"), std::to_string(listener.pid()));
    page(row + ".querySelector('.port-stop').click();");
    wait("return " + row + " === null;");
    int signal = 0;
    for (int i = 0; i < 100 && signal == 0; ++i) {
        signal = listener.ended_by_signal();
        if (signal == 0)
            usleep(100 * 1000);
    }
    EXPECT_EQ(signal, SIGKILL);
}

} // namespace
} // namespace kestrune::testing
