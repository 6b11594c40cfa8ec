/*
 * Support for tests that run an unpacked Debian package, with helpers to read files, find a single
 * built file and list child processes through /proc. It also provides the fixture that gives the
 * program its own home and data folders and drives it through a WebDriver process and session.
 * start must run before page, session or program_process, since they use the driver and session it
 * creates.
 */
#include "installed_copy.hpp"

#include "https_server.hpp"

#include <fstream>
#include <sstream>

namespace kestrune::testing {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Errors go into failure, so a missing folder yields no entries; anything other than exactly one
// match fails the test, and no match gives an empty path.
fs::path only_file(const fs::path& folder, const std::string& suffix) {
    std::vector<fs::path> found;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(folder, failure))
        if (entry.path().string().ends_with(suffix))
            found.push_back(entry.path());
    EXPECT_EQ(found.size(), 1u) << "files ending in " << suffix << " in " << folder;
    return found.empty() ? fs::path() : found.front();
}

void InstalledCopyTest::SetUp() {
    // HOME points at the temporary home itself and each XDG variable at a folder inside it named
    // after the variable, for example XDG_DATA_HOME at home/XDG_DATA_HOME; the settings live in
    // env_ until the fixture ends.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        fs::path folder = home_ / name;
        fs::create_directories(folder);
        env_.emplace_back(std::make_unique<ScopedEnv>(
            name, std::string(name) == "HOME" ? home_.path().string() : folder.string()));
    }
}

void InstalledCopyTest::TearDown() {
    // The session goes first, while the driver process it was opened on still exists.
    session_.reset();
    driver_.reset();
}

void InstalledCopyTest::unpack(const fs::path& deb) {
    run_tool({"dpkg", "-x", deb, root_.path()});
}

void InstalledCopyTest::start() {
    // An ASSERT here only leaves this function, so callers wrap start in ASSERT_NO_FATAL_FAILURE.
    session_.reset();
    driver_.reset();
    auto started = WebDriverProcess::start();
    ASSERT_TRUE(started) << started.error();
    driver_ = std::move(*started);
    auto opened = WebDriverSession::open(*driver_, program());
    ASSERT_TRUE(opened) << opened.error();
    session_ = std::move(*opened);
    auto ready =
        session_->wait_until("return document.getElementById('app').dataset.ready === "
                             "'true' && window.desktop && window.desktop.isAerie === true");
    ASSERT_TRUE(ready) << ready.error();
}

aerie::Json InstalledCopyTest::page(const std::string& body) {
    auto outcome = session_->run_async(body);
    EXPECT_TRUE(outcome) << outcome.error();
    // A failed script gives a null Json, which also fails the caller's comparison.
    return outcome ? *outcome : aerie::Json();
}

std::set<pid_t> child_processes(pid_t pid) {
    std::set<pid_t> children;
    std::error_code failure;
    // Each thread keeps its own list under task/<tid>/children, so all threads are read; a process
    // that is gone yields an empty set.
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : fs::directory_iterator(tasks, failure)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;)
            children.insert(child);
    }
    return children;
}

pid_t InstalledCopyTest::program_process() const {
    const std::set<pid_t> children = child_processes(driver_->pid());
    EXPECT_EQ(children.size(), 1u) << "processes the driver started";
    // With several children, the lowest process id is taken.
    return children.empty() ? -1 : *children.begin();
}

} // namespace kestrune::testing
