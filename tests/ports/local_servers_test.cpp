/*
 * Tests of the ports commands, `ports_list`, `ports_stop` and `ports_open_external`, run against
 * real sockets and processes. `Listener` opens a loopback TCP socket on a port the system picks.
 * `Child` spawns a process that inherits descriptors left without close-on-exec, so a socket can
 * be handed to another process, and kills and reaps it at scope end. Two tests fork and switch to
 * the "nobody" user, so they need to start as root. `TestPage` sends the commands and returns the
 * JSON answer and its text.
 */
#include "platform/system_opener.hpp"
#include "ports/local_servers.hpp"
#include "ports/server_kind.hpp"
#include "test_page.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// `environ` is passed to `posix_spawn` so children get this process's environment.
extern char** environ;

namespace {

using kestrune::testing::TestPage;

// A TCP socket listening on a loopback address with a port the system picks.
class Listener {
public:
    // `close_on_exec` decides whether spawned children inherit the socket. The zeroed address
    // leaves port 0, so `bind` lets the system choose, and `getsockname` reads the chosen port
    // back.
    Listener(int family, bool close_on_exec) {
        fd_ = socket(family, SOCK_STREAM | (close_on_exec ? SOCK_CLOEXEC : 0), 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof v4;
        } else {
            int only_v6 = 1;
            // With IPV6_V6ONLY set, the IPv6 socket takes its port on IPv6 alone.
            setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only_v6, sizeof only_v6);
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            length = sizeof v6;
        }
        // On any failure the constructor returns before `port_` is set, leaving it 0, which tests
        // treat as "no such socket here".
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    }
    ~Listener() { close_fd(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // 0 when the socket could not be set up.
    std::uint16_t port() const { return port_; }
    // `port_` is kept after closing, so a test can still look up the port the socket once held,
    // for example after handing it to a child.
    void close_fd() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A child process that inherits every descriptor not marked close-on-exec; killed and reaped
// at the end of its scope unless the test reaped it.
class Child {
public:
    // `program` is the file run, while `argv[0]` may differ; "/bin/sleep" started as "vite" shows
    // up with the command line "vite 600". A failed spawn leaves pid -1, which the destructor
    // skips.
    Child(const char* program, std::vector<std::string> argv) {
        std::vector<char*> pointers;
        for (auto& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        if (posix_spawn(&pid_, program, nullptr, nullptr, pointers.data(), environ) != 0)
            pid_ = -1;
    }
    // SIGKILL followed by a reap, so no zombie outlives the test.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The wait status of the ended child.
    int reap() {
        int status = 0;
        // `waitpid` is retried when a signal interrupts it. Setting `pid_` to -1 afterwards keeps
        // the destructor from signalling a pid that may be reused.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

// The returned pointer points into `items` and is valid only while that JSON lives.
const aerie::Json* item_for_port(const aerie::Json& items, std::uint16_t port) {
    for (const auto& item : items)
        if (item["port"] == port)
            return &item;
    return nullptr;
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when it cannot be read.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The search runs from the right for ")" because the command name in parentheses may itself
    // contain ")" or spaces. The state letter sits two characters past it, after a space.
    auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Joins gtest's saved argv with single spaces, the form the listing is expected to report for this
// process.
std::string own_command_line() {
    std::string joined;
    for (const auto& argument : ::testing::internal::GetArgvs())
        joined += (joined.empty() ? "" : " ") + argument;
    return joined;
}

TEST(PortsList, ListsThisProcessesSocketsOnIpv4AndIpv6) {
    // Both sockets are close-on-exec, so they belong to this process alone.
    Listener v4(AF_INET, true);
    Listener v6(AF_INET6, true);
    ASSERT_NE(v4.port(), 0);
    TestPage page;
    auto answer = page.call("ports_list");
    ASSERT_TRUE(answer.ok) << answer.error();
    ASSERT_TRUE(answer.value.is_array());
    // The listing must be ordered by strictly ascending port.
    for (std::size_t i = 1; i < answer.value.size(); ++i)
        EXPECT_LT(answer.value[i - 1]["port"], answer.value[i]["port"]);

    const std::string command = own_command_line();
    const std::string pid = std::to_string(getpid());
    for (std::uint16_t port : {v4.port(), v6.port()}) {
        if (port == 0)
            continue; // no IPv6 loopback here
        SCOPED_TRACE(port);
        const aerie::Json* item = item_for_port(answer.value, port);
        ASSERT_NE(item, nullptr) << answer.text;
        EXPECT_EQ((*item)["pid"], getpid());
        EXPECT_EQ((*item)["command"], command);
        EXPECT_EQ((*item)["name"], kestrune::ports::classify_server(command, "test_ports").name);
        EXPECT_EQ((*item)["url"], "http://localhost:" + std::to_string(port));
        EXPECT_EQ((*item)["status"], "running");
        const std::string port_text = std::to_string(port);
        // The raw text is checked as well, so the fields must come in the order id
        // ("port-<port>-<pid>"), port, pid, name.
        EXPECT_NE(answer.text.find(R"({"id":"port-)" + port_text + "-" + pid + R"(","port":)" +
                                   port_text + R"(,"pid":)" + pid + R"(,"name":)"),
                  std::string::npos);
    }
}

TEST(PortsList, NamesOtherProcessesAndStopEndsThem) {
    // Each child inherits the sockets open when it starts; closing ours leaves them its own.
    Listener vite_socket(AF_INET, false);
    ASSERT_NE(vite_socket.port(), 0);
    Child vite("/bin/sleep", {"vite", "600"});
    vite_socket.close_fd();
    Listener plain_socket(AF_INET6, false);
    Child plain("/bin/sleep", {"sleep", "600"});
    plain_socket.close_fd();
    ASSERT_GT(vite.pid(), 0);
    ASSERT_GT(plain.pid(), 0);

    TestPage page;
    auto answer = page.call("ports_list");
    ASSERT_TRUE(answer.ok) << answer.error();
    const aerie::Json* vite_item = item_for_port(answer.value, vite_socket.port());
    ASSERT_NE(vite_item, nullptr) << answer.text;
    EXPECT_EQ((*vite_item)["pid"], vite.pid());
    EXPECT_EQ((*vite_item)["name"], "Vite Dev Server");
    EXPECT_EQ((*vite_item)["framework"], "Vite");
    EXPECT_EQ((*vite_item)["command"], "vite 600");
    // The IPv6 half runs only where the IPv6 loopback socket could be opened.
    if (plain_socket.port() != 0) {
        const aerie::Json* plain_item = item_for_port(answer.value, plain_socket.port());
        ASSERT_NE(plain_item, nullptr) << answer.text;
        EXPECT_EQ((*plain_item)["pid"], plain.pid());
        EXPECT_EQ((*plain_item)["name"], "sleep");
        EXPECT_FALSE(plain_item->contains("framework"));
    }

    // `ports_stop` answers true for the live child, and the child must then have died by SIGKILL.
    // Asking again for the reaped pid answers false.
    auto stopped = page.call("ports_stop", aerie::Json{{"pid", vite.pid()}});
    EXPECT_EQ(stopped.value, true);
    const pid_t ended = vite.pid();
    int status = vite.reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(page.call("ports_stop", aerie::Json{{"pid", ended}}).value, false);
    auto after = page.call("ports_list");
    // The child's death closed the last copy of the socket, so the port is gone from the listing.
    EXPECT_EQ(item_for_port(after.value, vite_socket.port()), nullptr);
}

TEST(PortsList, ListsTheListenersOfOtherUsersWithWhatCanBeKnown) {
    Listener others(AF_INET, true);
    ASSERT_NE(others.port(), 0);
    // `nobody` is read before forking so the child can use it without looking it up.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(geteuid(), 0u) << "needs to start as root to become another user";
    // The listing runs in a child that has become another user, who may not look into this
    // process's descriptors; the child closes its own copy of the socket first.
    int channel[2];
    // O_CLOEXEC keeps the pipe out of processes spawned later; the parent reads until the child's
    // end closes.
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    pid_t lister = fork();
    ASSERT_GE(lister, 0);
    if (lister == 0) {
        // The child drops its inherited copy of the socket, so the port is held only by the root
        // process that nobody may inspect.
        others.close_fd();
        close(channel[0]);
        std::string listed = "not run as nobody";
        // `setgid` comes first, because after `setuid` the process could no longer change its
        // group. If either fails, the marker text is sent instead, and the parse below fails.
        if (setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0) {
            aerie::OrderedJson items = aerie::OrderedJson::array();
            for (const auto& item : kestrune::ports::list_local_servers())
                items.push_back(kestrune::ports::to_json(item));
            listed = items.dump();
        }
        // `write` may take fewer bytes than asked, so the loop sends what remains until all is
        // sent or it fails.
        for (std::string_view rest = listed; !rest.empty();) {
            ssize_t n = write(channel[1], rest.data(), rest.size());
            if (n <= 0)
                break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // `_exit` ends the forked copy without running this process's destructors or test
        // teardown.
        _exit(0);
    }
    // The parent closes its write end, so `read` sees end of file once the child exits.
    close(channel[1]);
    std::string listed;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        listed.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(lister, &status, 0), lister);

    auto items = aerie::Json::parse(listed, nullptr, false);
    ASSERT_TRUE(items.is_array()) << listed;
    const aerie::Json* item = item_for_port(items, others.port());
    ASSERT_NE(item, nullptr) << listed;
    const std::string port = std::to_string(others.port());
    // A port whose owner cannot be seen is still listed, with pid 0 and "unknown" for name and
    // command. The expected text has its keys sorted because the answer was reparsed into
    // `aerie::Json` before dumping.
    EXPECT_EQ(item->dump(), R"({"command":"unknown","id":"port-)" + port +
                                R"(-0","name":"unknown","pid":0,"port":)" + port +
                                R"(,"status":"running","url":"http://localhost:)" + port + "\"}");
}

TEST(PortsStop, AnswersFalseForIdsOfNoProcess) {
    Child ended("/bin/true", {"true"});
    const pid_t ended_pid = ended.pid();
    ended.reap();
    // A thread's id reaches its whole process through kill(); it is not a process of its own.
    std::promise<pid_t> started;
    std::promise<void> release;
    std::thread thread([&] {
        started.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
        release.get_future().wait();
    });
    const pid_t thread_id = started.get_future().get();
    // A child that has ended but is not reaped yet is still listed by the system.
    Child zombie("/bin/true", {"true"});
    ASSERT_GT(zombie.pid(), 0);
    // Waits up to 2000 × 5 ms, 10 seconds, for the unreaped child to show state 'Z'.
    for (int i = 0; i < 2000 && process_state(zombie.pid()) != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(process_state(zombie.pid()), 'Z');

    TestPage page;
    for (std::int64_t pid :
         std::initializer_list<std::int64_t>{ended_pid, thread_id, zombie.pid(), 0, 4294967295}) {
        auto answer = page.call("ports_stop", aerie::Json{{"pid", pid}});
        ASSERT_TRUE(answer.ok) << pid << ": " << answer.error();
        EXPECT_EQ(answer.value, false) << pid;
    }
    release.set_value();
    thread.join();
}

TEST(PortsStop, AnswersFalseForAProcessThisUserMayNotSignal) {
    Child sleeper("/bin/sleep", {"sleep", "600"});
    ASSERT_GT(sleeper.pid(), 0);
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(geteuid(), 0u) << "needs to start as root to become another user";
    // The call is made from a process of another user: this one has no other threads yet,
    // so the forked copy may build a page of its own.
    pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        // Exit codes: 0 when the answer is false as expected, 1 for any other answer, 2 when the
        // switch to nobody failed.
        int outcome = 2;
        if (setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0) {
            TestPage page;
            auto answer = page.call("ports_stop", aerie::Json{{"pid", sleeper.pid()}});
            outcome = answer.ok && answer.value == false ? 0 : 1;
        }
        _exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not false; 2: could not become nobody";
    // With WNOHANG, a result of 0 means the sleeper is still running, so the refused call did not
    // kill it.
    EXPECT_EQ(waitpid(sleeper.pid(), &status, WNOHANG), 0) << "the sleeper was ended";
}

TEST(PortsStop, RefusesIdsThatAreNotWholeUnsignedNumbers) {
    TestPage page;
    // Refused are: a negative number, a fraction, a numeric string, 4294967296 (one past the
    // largest id the previous test accepts) and null.
    for (const aerie::Json& pid : {aerie::Json(-1), aerie::Json(1.5), aerie::Json("12"),
                                   aerie::Json(4294967296), aerie::Json()}) {
        auto answer = page.call("ports_stop", aerie::Json{{"pid", pid}});
        EXPECT_FALSE(answer.ok) << pid;
        EXPECT_TRUE(answer.error().starts_with("invalid args `pid` for command `ports_stop`"))
            << answer.error();
    }
}

TEST(PortsOpenExternal, NothingCanOpenTheTarget) {
    TestPage page;
    // A scheme nothing handles, an empty target and a missing file must each fail with a non-empty
    // error.
    for (const char* target :
         {"kestrune-no-such-scheme:anything", "", "/nonexistent/kestrune/notes.md"}) {
        auto answer = page.call("ports_open_external", aerie::Json{{"url", target}});
        EXPECT_FALSE(answer.ok) << target;
        EXPECT_FALSE(answer.error().empty()) << target;
    }
    // Without a `url` argument, the command fails at argument parsing.
    auto missing = page.call("ports_open_external", aerie::Json::object());
    EXPECT_TRUE(missing.error().starts_with("invalid args `url` for command `ports_open_external`"))
        << missing.error();
}

TEST(PortsOpenExternal, PlainPathsBecomeFileAddresses) {
    using kestrune::platform::uri_for_target;
    // Targets that already have a scheme are passed through unchanged, their escapes included.
    EXPECT_EQ(uri_for_target("http://localhost:5173"), "http://localhost:5173");
    EXPECT_EQ(uri_for_target("file:///tmp/a%20b.md"), "file:///tmp/a%20b.md");
    // Absolute paths become file URIs with reserved characters percent-encoded: space as %20, "#"
    // as %23.
    EXPECT_EQ(uri_for_target("/tmp/a b#1.md"), "file:///tmp/a%20b%231.md");
    // Relative paths are resolved against the current working directory.
    EXPECT_EQ(uri_for_target("notes/today.md"),
              "file://" + std::filesystem::current_path().string() + "/notes/today.md");
}

} // namespace
