/*
 * End-to-end tests of two screens: the installer, which checks for tools and reports machine
 * diagnostics, and the ports screen, which lists a listening process and stops it. `Listener`
 * forks a child that listens on a loopback port it picks itself and passes the port back through a
 * pipe, so the test knows which row the screen should show. After the page stops the process, the
 * test polls `ended_by_signal` until waitpid reports how the child ended.
 */
#include "page_test.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrune::testing {
namespace {

using aerie::Json;

class InstallAssistantFlow : public PageTest {};

TEST_F(InstallAssistantFlow, ChecksEveryToolAndLogsTheOutcome) {
    show("installer");
    // Step 2 holds the tool checks; the click is made through the DOM rather than through the
    // driver.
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
    // The third diagnostic must be the home folder, which PageTest points HOME at for each test.
    EXPECT_EQ(shown[2], home_.path().string());
}

// The child's whole life: only async-signal-safe calls, as it is forked from a threaded test.
[[noreturn]] void listen_and_wait(int report_fd) {
    // The zeroed address leaves port 0, so bind picks a free port, and getsockname then reads back
    // which one.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 1) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        _exit(1);
    std::uint16_t port = ntohs(address.sin_port);
    // Two bytes in host order, exactly what the parent reads; any failure ends the child, and the
    // parent then sees the pipe close without a port.
    if (write(report_fd, &port, sizeof port) != sizeof port)
        _exit(1);
    close(report_fd);
    // pause returns only for a caught signal, so the loop keeps the child listening until a signal
    // ends it.
    for (;;)
        pause();
}

// A child of this test listening on a free local port until it is stopped.
class Listener {
public:
    // If pipe or fork fails, port_ stays 0, which the test's ASSERT_GT rejects.
    Listener() {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0)
            listen_and_wait(out[1]);
        // The parent closes its copy of the write end, so a child that exits without writing gives
        // EOF instead of a read that blocks forever.
        close(out[1]);
        std::uint16_t port = 0;
        ssize_t got;
        do
            got = read(out[0], &port, sizeof port);
        while (got < 0 && errno == EINTR);
        close(out[0]);
        if (got == sizeof port)
            port_ = port;
    }
    ~Listener() {
        // A child already collected by ended_by_signal is not killed, since its pid may belong to
        // another process by then.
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
        // -1 means the child exited without a signal; a result of 0 from waitpid means it still
        // runs.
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
    wait("return !!document.getElementById('port-stop-confirm');");
    page("document.getElementById('port-stop-confirm').click();");
    wait("return " + row + " === null;");
    int signal = 0;
    // Up to 100 polls 100 ms apart, about ten seconds, for the child to end.
    for (int i = 0; i < 100 && signal == 0; ++i) {
        signal = listener.ended_by_signal();
        if (signal == 0)
            usleep(100 * 1000);
    }
    EXPECT_EQ(signal, SIGKILL);
}

} // namespace
} // namespace kestrune::testing
