#pragma once

#include "test_page.hpp"
#include "webdriver_client.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrune::testing {

std::string read_file(const std::filesystem::path& path);

// The one file in `folder` whose name ends in `suffix`.
std::filesystem::path only_file(const std::filesystem::path& folder, const std::string& suffix);

// The children of every thread of `pid`.
std::set<pid_t> child_processes(pid_t pid);

// A Debian package unpacked into a throw-away root (`dpkg -x`), and its program started from
// there through WebKitWebDriver, with home and data folders of its own.
class InstalledCopyTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void unpack(const std::filesystem::path& deb);
    std::filesystem::path program() const { return root_ / "usr/bin/kestrune-desktop"; }
    // Starts the unpacked program (ending the one started before) and waits until its page is
    // ready.
    void start();
    // Runs `body` as an async function in the page; fails the test when it throws.
    aerie::Json page(const std::string& body);
    WebDriverSession& session() { return *session_; }
    // The program's process: the one the driver started.
    pid_t program_process() const;

    TempDir root_;

private:
    TempDir home_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::unique_ptr<WebDriverProcess> driver_;
    std::unique_ptr<WebDriverSession> session_;
};

} // namespace kestrune::testing
