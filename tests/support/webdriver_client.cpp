/*
 * Drives a browser through a WebKitWebDriver child process using the W3C WebDriver HTTP protocol.
 * WebDriverProcess::start forks the driver onto a free loopback port in its own process group and
 * polls /status until it is ready. WebDriverSession::open posts the program and its arguments as
 * webkitgtk browser options and keeps the session's URL. Every command goes through exchange, one
 * blocking libcurl request yielding the answer's value member or an error text. A session's close
 * talks to the driver's URL, so sessions should be closed while their WebDriverProcess still runs;
 * the process's destructor stops its whole group.
 */
#include "webdriver_client.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrune::testing {
namespace {

using aerie::error;
using aerie::Json;
using aerie::Result;
using namespace std::chrono_literals;

// One HTTP exchange with the driver; gives the "value" member of its JSON answer, or the
// driver's error message.
Result<Json> exchange(const std::string& method, const std::string& url, const Json* body,
                      std::chrono::seconds timeout = 120s) {
    CURL* curl = curl_easy_init();
    if (!curl)
        return error("curl_easy_init failed");
    std::string answer;
    // text outlives curl_easy_perform because POSTFIELDS points at its buffer rather than copying
    // it.
    const std::string text = body ? body->dump() : std::string();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    // Keeps libcurl from using signals for its timeout, which is needed when other threads are
    // running.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
    }
    // The unary plus turns the captureless lambda into a plain function pointer, which the
    // variadic curl_easy_setopt needs. Returning the full byte count tells curl that everything
    // was taken; any other value aborts the transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* sink) {
            static_cast<std::string*>(sink)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // Read before cleanup; it stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK)
        return error(method + " " + url + ": " + curl_easy_strerror(code));
    // Parsing without exceptions yields a discarded value on bad text, so a non-JSON answer
    // becomes an error that quotes the body.
    Json parsed = Json::parse(answer, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("value"))
        return error(method + " " + url + " answered " + std::to_string(status) + ": " + answer);
    // A non-200 answer reports value.message as dumped JSON, e.g. 404 gives "POST <url> answered
    // 404: \"no such element\"", falling back to the whole value when there is no message.
    if (status != 200) {
        const Json& value = parsed["value"];
        std::string message =
            value.is_object() && value.contains("message") ? value["message"].dump() : value.dump();
        return error(method + " " + url + " answered " + std::to_string(status) + ": " + message);
    }
    return parsed["value"];
}

Result<int> free_local_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return error("socket failed");
    // The zeroed address leaves port 0, so bind lets the kernel pick a free port, which
    // getsockname then reads back. The socket is closed before the driver binds that port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    if (port < 0)
        return error("no free local port");
    return port;
}

void stop_process_group(pid_t pid) {
    // The negative pid signals the whole group. It polls up to 100 times at 50 ms, about 5 s; once
    // the leader is reaped, SIGKILL still goes to the group for any child that outlived it.
    // Otherwise it kills the group and waits blocking.
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

aerie::Status status_of(Result<Json> answer) {
    if (!answer)
        return std::move(answer).take_error();
    return aerie::success();
}

} // namespace

Result<std::unique_ptr<WebDriverProcess>> WebDriverProcess::start() {
    auto port = free_local_port();
    if (!port)
        return std::move(port).take_error();
    const std::string port_argument = "--port=" + std::to_string(*port);
    pid_t pid = fork();
    if (pid < 0)
        return error("fork failed");
    if (pid == 0) {
        // Its own process group, so that stopping it also stops the browsers it started.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execlp("WebKitWebDriver", "WebKitWebDriver", port_argument.c_str(),
               static_cast<char*>(nullptr));
        // _exit skips the parent's atexit handlers and stdio flushing copied into the child; 127
        // marks a failed exec.
        _exit(127);
    }
    // Set in the parent too, so the group exists whichever process runs first.
    setpgid(pid, pid);
    std::unique_ptr<WebDriverProcess> driver(
        new WebDriverProcess(pid, "http://127.0.0.1:" + std::to_string(*port)));
    // Up to 300 polls, each a request with a 5 s timeout followed by 100 ms of sleep.
    for (int attempt = 0; attempt < 300; ++attempt) {
        auto status = exchange("GET", driver->base_url_ + "/status", nullptr, 5s);
        if (status && status->is_object() && status->value("ready", false))
            return driver;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // The child is already reaped, so -1 keeps the destructor from signalling its pid or
            // group.
            driver->pid_ = -1;
            return error("WebKitWebDriver ended at start");
        }
        std::this_thread::sleep_for(100ms);
    }
    return error("WebKitWebDriver did not become ready");
}

WebDriverProcess::~WebDriverProcess() {
    if (pid_ > 0)
        stop_process_group(pid_);
}

Result<std::unique_ptr<WebDriverSession>> WebDriverSession::open(const WebDriverProcess& driver,
                                                                 const std::string& program,
                                                                 std::vector<std::string> args) {
    Json capabilities = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program}, {"args", args}}}}}}}};
    auto created = exchange("POST", driver.base_url() + "/session", &capabilities);
    if (!created)
        return std::move(created).take_error();
    if (!created->is_object() || !created->contains("sessionId"))
        return error("no session id in " + created->dump());
    std::unique_ptr<WebDriverSession> session(new WebDriverSession(
        driver.base_url() + "/session/" + (*created)["sessionId"].get<std::string>()));
    // Sets the script timeout to 60000 ms, which bounds how long execute_async waits for its
    // callback, well within exchange's 120 s.
    Json timeouts = {{"script", 60000}};
    if (auto set = exchange("POST", session->session_url_ + "/timeouts", &timeouts); !set)
        return std::move(set).take_error();
    return session;
}

WebDriverSession::~WebDriverSession() {
    close().ok();
}

aerie::Status WebDriverSession::close() {
    if (!open_)
        return aerie::success();
    // Cleared before the request, so a failed DELETE is not retried by the destructor.
    open_ = false;
    auto deleted = exchange("DELETE", session_url_, nullptr, 30s);
    if (!deleted)
        return std::move(deleted).take_error();
    return aerie::success();
}

Result<Json> WebDriverSession::execute(const std::string& script, Json args) {
    Json body = {{"script", script}, {"args", std::move(args)}};
    return exchange("POST", session_url_ + "/execute/sync", &body);
}

Result<Json> WebDriverSession::execute_async(const std::string& script, Json args) {
    Json body = {{"script", script}, {"args", std::move(args)}};
    return exchange("POST", session_url_ + "/execute/async", &body);
}

Result<Json> WebDriverSession::run_async(const std::string& body) {
    // WebDriver passes the async script's completion callback as the last argument. body runs as
    // an async function and its outcome is always wrapped: return 3 gives {ok:true,value:3}, with
    // undefined turned into null, and throw new Error('x') gives {ok:false,error:'x'}.
    const std::string script = "const done = arguments[arguments.length - 1];\n"
                               "(async () => {\n" +
                               body +
                               "\n})().then((value) => done({ ok: true, value: value === undefined "
                               "? null : value }),\n"
                               "  (reason) => done({ ok: false, error: typeof reason === 'string' "
                               "? reason : String(reason && reason.message || reason) }));";
    auto outcome = execute_async(script);
    if (!outcome)
        return outcome;
    if (!outcome->is_object() || !outcome->contains("ok"))
        return error("unexpected script outcome " + outcome->dump());
    if (!(*outcome)["ok"].get<bool>())
        return error((*outcome)["error"].get<std::string>());
    return (*outcome)["value"];
}

aerie::Status WebDriverSession::wait_until(const std::string& condition,
                                           std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last = "never ran";
    while (std::chrono::steady_clock::now() < deadline) {
        // condition is a function body that must return its result; an exception counts as false.
        // It is retried every 100 ms, and the last result or error goes into the failure text.
        auto holds = execute("try { return Boolean((() => {" + condition +
                             "})()); } catch (e) { return false; }");
        if (holds && *holds == true)
            return aerie::success();
        last = holds ? holds->dump() : holds.error();
        std::this_thread::sleep_for(100ms);
    }
    return error("condition never held: " + condition + " (last: " + last + ")");
}

aerie::Status WebDriverSession::switch_to_frame(int index) {
    Json body = {{"id", index}};
    return status_of(exchange("POST", session_url_ + "/frame", &body));
}

aerie::Status WebDriverSession::switch_to_top() {
    // A null id selects the top-level browsing context.
    Json body = {{"id", nullptr}};
    return status_of(exchange("POST", session_url_ + "/frame", &body));
}

aerie::Status WebDriverSession::navigate(const std::string& url) {
    Json body = {{"url", url}};
    return status_of(exchange("POST", session_url_ + "/url", &body));
}

aerie::Status WebDriverSession::set_window_size(int width, int height) {
    Json body = {{"width", width}, {"height", height}};
    return status_of(exchange("POST", session_url_ + "/window/rect", &body));
}

aerie::Status WebDriverSession::back() {
    Json body = Json::object();
    return status_of(exchange("POST", session_url_ + "/back", &body));
}

Result<std::string> WebDriverSession::find(const std::string& css_selector) {
    Json body = {{"using", "css selector"}, {"value", css_selector}};
    auto found = exchange("POST", session_url_ + "/element", &body);
    if (!found)
        return std::move(found).take_error();
    // The W3C element reference's key.
    constexpr const char* element_key = "element-6066-11e4-a52e-4f735466cecf";
    if (!found->is_object() || !found->contains(element_key))
        return error("no element reference in " + found->dump());
    return (*found)[element_key].get<std::string>();
}

aerie::Status WebDriverSession::click(const std::string& element) {
    Json body = Json::object();
    return status_of(exchange("POST", session_url_ + "/element/" + element + "/click", &body));
}

aerie::Status WebDriverSession::type(const std::string& element, const std::string& keys) {
    Json body = {{"text", keys}};
    return status_of(exchange("POST", session_url_ + "/element/" + element + "/value", &body));
}

aerie::Status WebDriverSession::perform(Json actions) {
    Json body = {{"actions", std::move(actions)}};
    if (auto done = status_of(exchange("POST", session_url_ + "/actions", &body)); !done)
        return done;
    // Releasing the actions afterwards lifts any keys or buttons still pressed, so the next
    // perform starts from a clean input state.
    return status_of(exchange("DELETE", session_url_ + "/actions", nullptr));
}

Result<std::string> WebDriverSession::dialog_text() {
    auto value = exchange("GET", session_url_ + "/alert/text", nullptr);
    if (!value)
        return std::move(value).take_error();
    // A non-string value is returned as its JSON text instead of failing.
    return value->is_string() ? value->get<std::string>() : value->dump();
}

aerie::Status WebDriverSession::dismiss_dialog() {
    Json body = Json::object();
    return status_of(exchange("POST", session_url_ + "/alert/dismiss", &body));
}

Result<std::string> WebDriverSession::title() {
    auto value = exchange("GET", session_url_ + "/title", nullptr);
    if (!value)
        return std::move(value).take_error();
    return value->is_string() ? value->get<std::string>() : value->dump();
}

Result<std::string> WebDriverSession::url() {
    auto value = exchange("GET", session_url_ + "/url", nullptr);
    if (!value)
        return std::move(value).take_error();
    return value->is_string() ? value->get<std::string>() : value->dump();
}

Result<std::string> WebDriverSession::screenshot() {
    auto value = exchange("GET", session_url_ + "/screenshot", nullptr);
    if (!value)
        return std::move(value).take_error();
    return value->is_string() ? value->get<std::string>() : value->dump();
}

} // namespace kestrune::testing
