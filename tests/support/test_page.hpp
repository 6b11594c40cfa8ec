#pragma once

#include "framework/core/application.hpp"
#include "framework/core/flow_account.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

using namespace std::chrono_literals;

struct RecordedEvent {
    std::string name;
    aerie::Json payload;
    // The payload as the page receives it, members in the emitter's order.
    std::string payload_text;
};

// Records every event the native side emits, in emit order. The page takes every event at
// once, unless told to hold those of flows.
class RecordingSink final : public aerie::EventSink {
public:
    void deliver(const std::string& event, const aerie::OrderedJson& payload) override;
    void deliver_in_flow(const std::string& event, const aerie::OrderedJson& payload,
                         const std::shared_ptr<aerie::FlowAccount>& flow) override;

    // From now on the page holds every event of a flow as it arrives, as a listener whose
    // promise is pending does, so the flow's emitter waits once it has its bound held.
    void hold_flows();
    // The page takes what it holds, and later events at once.
    void take_held();

    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events_named(const std::string& name) const;
    // Waits until at least `count` events named `name` have arrived.
    bool wait_for(const std::string& name, std::size_t count = 1,
                  std::chrono::milliseconds timeout = 10s) const;
    void clear();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedEvent> events_;
    bool holding_ = false;
    std::vector<aerie::FlowShare> held_;
};

// The answer a call received: a JSON value on success, the error value otherwise.
struct Answer {
    bool ok = false;
    aerie::Json value;
    bool raw = false;
    std::string raw_body;
    // The JSON text as the page receives it (non-raw answers), for member order and form.
    std::string text;

    // The error text of a rejected call (empty for a successful one).
    std::string error() const { return !ok && value.is_string() ? value.get<std::string>() : ""; }
};

// A page double: builds the application without a window and calls it as the page would,
// recording answers and events.
class TestPage {
public:
    // The application as start-up assembles it: the dispatcher and the three managed states.
    TestPage();
    // An application configured by `configure` (plugins, states, handler) in place of that.
    explicit TestPage(const std::function<void(aerie::Builder&)>& configure,
                      aerie::ApplicationContext context = default_context());
    ~TestPage();

    std::future<Answer> call_async(std::string command,
                                   aerie::InvokePayload payload = aerie::Json::object(),
                                   aerie::Headers headers = {},
                                   std::shared_ptr<const std::string> payload_text = nullptr);
    // Calls with the JSON text `payload_text` as the page's framework would send it; a text
    // the invoke channel refuses is answered with its refusal.
    Answer call_text(std::string command, const std::string& payload_text,
                     std::chrono::milliseconds timeout = 30s);
    // Calls and waits for the answer; a call left unanswered past `timeout` fails the test.
    Answer call(std::string command, aerie::InvokePayload payload = aerie::Json::object(),
                std::chrono::milliseconds timeout = 30s);

    aerie::ApplicationHandle handle() const { return app_->handle(); }
    aerie::Application& app() { return *app_; }
    RecordingSink& events() { return *sink_; }

    static aerie::ApplicationContext default_context();

private:
    std::shared_ptr<RecordingSink> sink_;
    std::unique_ptr<aerie::Application> app_;
};

// A fresh folder removed with everything in it at the end of its scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the life of the object and restores it after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace kestrune::testing
