#pragma once

#include "process_status.hpp"
#include "webdriver_client.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace kestrune::testing {

// The real program started through WebKitWebDriver, with its page loaded.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = WebDriverProcess::start();
        ASSERT_TRUE(started) << started.error();
        driver_ = std::move(*started);
        auto opened = WebDriverSession::open(*driver_, KESTRUNE_PROGRAM);
        ASSERT_TRUE(opened) << opened.error();
        session_ = std::move(*opened);
        wait_for_bridge();
    }

    void TearDown() override {
        session_.reset();
        driver_.reset();
    }

    void wait_for_bridge() {
        auto ready = session_->wait_until(
            "return document.readyState === 'complete' && window.__AERIE__ !== undefined");
        ASSERT_TRUE(ready) << ready.error();
    }

    // Runs `body` as an async function in the page and gives its value; fails the test when
    // it throws.
    aerie::Json page(const std::string& body) {
        auto outcome = session_->run_async(body);
        EXPECT_TRUE(outcome) << outcome.error();
        return outcome ? *outcome : aerie::Json();
    }

    // The program's own process (the driver's one child).
    pid_t program() const {
        const std::set<pid_t> programs = child_processes(driver_->pid());
        return programs.size() == 1 ? *programs.begin() : -1;
    }

    WebDriverSession& session() { return *session_; }
    const WebDriverProcess& driver() const { return *driver_; }

private:
    std::unique_ptr<WebDriverProcess> driver_;
    std::unique_ptr<WebDriverSession> session_;
};

} // namespace kestrune::testing
