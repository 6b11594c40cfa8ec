#pragma once

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrune::testing {

// A WebKitWebDriver process on a free local port, stopped (with every browser it started)
// when this object goes away.
class WebDriverProcess {
public:
    // Starts the driver and waits until it answers that it is ready.
    static aerie::Result<std::unique_ptr<WebDriverProcess>> start();
    ~WebDriverProcess();

    WebDriverProcess(const WebDriverProcess&) = delete;
    WebDriverProcess& operator=(const WebDriverProcess&) = delete;

    const std::string& base_url() const { return base_url_; }
    pid_t pid() const { return pid_; }

private:
    WebDriverProcess(pid_t pid, std::string base_url) : pid_(pid), base_url_(std::move(base_url)) {}

    pid_t pid_;
    std::string base_url_;
};

// One W3C WebDriver session driving a program's own window (started with --automation).
// The session is deleted, and so the program closed, when this object goes away.
class WebDriverSession {
public:
    // Starts `program` with `args` through the driver; the script time-out is one minute.
    static aerie::Result<std::unique_ptr<WebDriverSession>>
    open(const WebDriverProcess& driver, const std::string& program,
         std::vector<std::string> args = {"--automation"});
    ~WebDriverSession();

    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;

    // Runs `script` as a function body with `args` and gives its return value.
    aerie::Result<aerie::Json> execute(const std::string& script,
                                       aerie::Json args = aerie::Json::array());
    // Runs `script` as a function body whose last argument is the callback that ends it.
    aerie::Result<aerie::Json> execute_async(const std::string& script,
                                             aerie::Json args = aerie::Json::array());
    // Runs `body` as the body of an async function: its resolved value, or the text of what
    // it threw as the error.
    aerie::Result<aerie::Json> run_async(const std::string& body);
    // Repeats `condition` (a function body giving a boolean) until it holds.
    aerie::Status wait_until(const std::string& condition,
                             std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Real input, as the user gives it: the element matching a CSS selector, a click on it,
    // keys typed into it, and a sequence of W3C input actions (keys held, pointer moves).
    aerie::Result<std::string> find(const std::string& css_selector);
    aerie::Status click(const std::string& element);
    aerie::Status type(const std::string& element, const std::string& keys);
    aerie::Status perform(aerie::Json actions);
    // The text of the dialog the page opened (beforeunload, alert), and dismissing it.
    aerie::Result<std::string> dialog_text();
    aerie::Status dismiss_dialog();

    // Later scripts run in the page's frame number `index` (in document order), or again in
    // the top-level page.
    aerie::Status switch_to_frame(int index);
    aerie::Status switch_to_top();

    aerie::Status navigate(const std::string& url);
    // Goes one step back in the window's history, as its back button does.
    aerie::Status back();
    // Resizes the window (its outer size, within the limits it sets).
    aerie::Status set_window_size(int width, int height);
    aerie::Result<std::string> title();
    aerie::Result<std::string> url();
    // The window's content as a base64-encoded PNG image.
    aerie::Result<std::string> screenshot();
    aerie::Status close();

private:
    WebDriverSession(std::string session_url) : session_url_(std::move(session_url)) {}

    std::string session_url_;
    bool open_ = true;
};

} // namespace kestrune::testing
