#pragma once

// What the window benchmarks share: a window of a program under WebDriver, opened once its page
// is ready, and ending the benchmark with a message when something it needs fails.
#include "webdriver_client.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace kestrune::bench {

struct Window {
    std::unique_ptr<testing::WebDriverProcess> driver;
    std::unique_ptr<testing::WebDriverSession> session;
};

[[noreturn]] inline void fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
}

// Starts PROGRAM under a WebDriver of its own and waits until its document is loaded and READY
// (a script expression) holds.
inline Window open_window(const std::string& program, const std::string& ready) {
    Window window;
    auto driver = testing::WebDriverProcess::start();
    if (!driver)
        fail(driver.error());
    window.driver = std::move(*driver);
    auto session = testing::WebDriverSession::open(*window.driver, program);
    if (!session)
        fail(session.error());
    window.session = std::move(*session);
    if (auto up =
            window.session->wait_until("return document.readyState === 'complete' && " + ready);
        !up)
        fail(up.error());
    return window;
}

} // namespace kestrune::bench
