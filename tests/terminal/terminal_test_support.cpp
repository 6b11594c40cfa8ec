/*
 * Helpers for the terminal tests. They rebuild a session's output from the terminal:data events a
 * TestPage recorded, drive a session through the page's calls, and read this process's children
 * and open descriptors from /proc. Every wait polls a condition every 10 ms until it holds or the
 * timeout passes, and output is rebuilt in full each time it is read.
 */
#include "terminal_test_support.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace kestrune::testing {
namespace {

// Returns true as soon as done() holds and false once the deadline has passed, so even a zero
// timeout checks the condition once.
template <class Condition> bool wait_until(Condition done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Keeps the recorded order of terminal:data events and filters them by sessionId, so output of
// other sessions never mixes in.
std::vector<aerie::Json> events_of(TestPage& page, const std::string& id) {
    std::vector<aerie::Json> payloads;
    for (const auto& event : page.events().events_named("terminal:data"))
        if (event.payload.value("sessionId", "") == id)
            payloads.push_back(event.payload);
    return payloads;
}

} // namespace

std::string terminal_output(TestPage& page, const std::string& id) {
    std::string output;
    // A payload without "data" adds nothing rather than failing.
    for (const auto& payload : events_of(page, id))
        output += payload.value("data", "");
    return output;
}

std::size_t terminal_event_count(TestPage& page, const std::string& id) {
    return events_of(page, id).size();
}

bool wait_for_output(TestPage& page, const std::string& id, const std::string& needle,
                     std::chrono::milliseconds timeout) {
    // The whole output is rebuilt on each poll, so a needle split across two events is still
    // found.
    return wait_until([&] { return terminal_output(page, id).find(needle) != std::string::npos; },
                      timeout);
}

std::string create_session(TestPage& page, const std::optional<std::string>& cwd) {
    aerie::Json arguments = aerie::Json::object();
    if (cwd)
        arguments["cwd"] = *cwd;
    auto answer = page.call("terminal_create_session", arguments);
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    // A non-string answer yields an empty id; the EXPECT above has already failed the test, and
    // later calls with that id simply match no session.
    return answer.value.is_string() ? answer.value.get<std::string>() : "";
}

void type_line(TestPage& page, const std::string& id, const std::string& line) {
    auto answer =
        page.call("terminal_send_input", aerie::Json{{"sessionId", id}, {"data", line + "\r"}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
}

std::vector<pid_t> child_processes() {
    std::vector<pid_t> children;
    std::error_code error;
    // The error_code overload keeps an unreadable /proc from throwing; entries that are not
    // processes have no stat file and are skipped by the failed getline.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        pid_t parent = 0;
        // After the last ')' come the state letter and then the parent's pid; both must be read
        // for the entry to count.
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == getpid())
            children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

bool wait_for_no_children(std::chrono::milliseconds timeout) {
    return wait_until([] { return child_processes().empty(); }, timeout);
}

// The iteration itself holds /proc/self/fd open, so its descriptor is in the count; counts are
// only meaningful when compared with others taken the same way.
std::size_t open_descriptor_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace kestrune::testing
