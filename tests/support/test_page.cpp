#include "test_page.hpp"

#include "framework/core/json_reader.hpp"
#include "fs_bridge/watcher_state.hpp"
#include "kragent/kragent_state.hpp"
#include "lib/dispatcher.hpp"
#include "terminal/terminal_state.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace kestrune::testing {

// The dump has no indentation and replaces invalid UTF-8 instead of throwing, so a malformed
// payload is still recorded.
void RecordingSink::deliver(const std::string& event, const aerie::OrderedJson& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({event, aerie::to_sorted(payload),
                       payload.dump(-1, ' ', false, aerie::OrderedJson::error_handler_t::replace)});
    arrived_.notify_all();
}

void RecordingSink::deliver_in_flow(const std::string& event, const aerie::OrderedJson& payload,
                                    const std::shared_ptr<aerie::FlowAccount>& flow) {
    // The dump happens before the lock is taken, which keeps serialisation out of the critical
    // section; its byte size is what the held share claims from the flow.
    std::string text = payload.dump(-1, ' ', false, aerie::OrderedJson::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    if (holding_)
        held_.push_back(flow->share(text.size()));
    events_.push_back({event, aerie::to_sorted(payload), std::move(text)});
    arrived_.notify_all();
}

void RecordingSink::hold_flows() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

// taken is declared before the lock, so it is destroyed after the lock is released: the shares go
// back to their flows without mutex_ held, and a delivery that a release sets off on this thread
// does not block on it.
void RecordingSink::take_held() {
    std::vector<aerie::FlowShare> taken;
    std::lock_guard lock(mutex_);
    holding_ = false;
    taken.swap(held_);
}

std::vector<RecordedEvent> RecordingSink::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<RecordedEvent> RecordingSink::events_named(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> named;
    for (const auto& e : events_)
        if (e.name == name)
            named.push_back(e);
    return named;
}

// The predicate recounts every recorded event on each wake-up; with count 2 and events a, b, a
// recorded, waiting for a holds. It returns false only if the count is still short at timeout.
bool RecordingSink::wait_for(const std::string& name, std::size_t count,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& e : events_)
            seen += e.name == name;
        return seen >= count;
    });
}

void RecordingSink::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

aerie::ApplicationContext TestPage::default_context() {
    aerie::ApplicationContext context;
    context.config.product_name = "Kestrune";
    context.config.version = "0.11.7";
    context.config.identifier = "com.kestrune.app";
    return context;
}

// Registers the file-watcher, terminal and kragent states, and invoke_dispatch as the invoke
// handler.
TestPage::TestPage()
    : TestPage([](aerie::Builder& builder) {
          auto kragent_state = kragent::KragentState::create();
          EXPECT_TRUE(kragent_state.ok());
          builder.manage(std::make_shared<fs_bridge::FsWatcherState>())
              .manage(std::make_shared<terminal::TerminalState>())
              .manage(std::move(*kragent_state))
              .invoke_handler(invoke_dispatch);
      }) {}

TestPage::TestPage(const std::function<void(aerie::Builder&)>& configure,
                   aerie::ApplicationContext context)
    : sink_(std::make_shared<RecordingSink>()) {
    aerie::Builder builder;
    configure(builder);
    builder.event_sink(sink_);
    auto built = builder.build(std::move(context));
    // Every later member dereferences app_, so a build failure is reported and the process stops.
    if (!built) {
        ADD_FAILURE() << "the application did not build: " << built.error();
        std::abort();
    }
    app_ = std::move(*built);
}

TestPage::~TestPage() {
    app_->shutdown();
}

std::future<Answer> TestPage::call_async(std::string command, aerie::InvokePayload payload,
                                         aerie::Headers headers,
                                         std::shared_ptr<const std::string> payload_text) {
    // The promise is shared because the resolver keeps its own copy and may run after call_async
    // has returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    aerie::Resolver resolver([promise](aerie::InvokeAnswer a) {
        a = aerie::written_out(std::move(a));
        Answer recorded;
        recorded.ok = a.ok;
        recorded.raw = a.raw;
        if (a.raw)
            recorded.raw_body = a.body_bytes();
        else {
            recorded.text = a.json_text();
            recorded.value = aerie::Json::parse(recorded.text);
        }
        promise->set_value(std::move(recorded));
    });
    aerie::CommandInvocation call{
        aerie::InvokeMessage{aerie::InvokingWebview{"main", "main", true, app_->handle()},
                             std::move(headers), std::move(command), std::move(payload),
                             std::move(payload_text)},
        std::move(resolver)};
    app_->invoke(std::move(call));
    return answer;
}

namespace {

Answer wait_for_answer(std::future<Answer> answer, const std::string& name,
                       std::chrono::milliseconds timeout) {
    // On timeout the test is marked failed but continues with a rejected Answer whose error() is
    // "no answer"; the future is dropped, and a late resolution fulfils a promise nobody reads.
    if (answer.wait_for(timeout) != std::future_status::ready) {
        ADD_FAILURE() << "the call of " << name << " was not answered in time";
        return Answer{false, aerie::Json("no answer"), false, {}, {}};
    }
    return answer.get();
}

} // namespace

Answer TestPage::call_text(std::string command, const std::string& payload_text,
                           std::chrono::milliseconds timeout) {
    // The text goes through the invoke channel's reader; a refusal becomes a rejected Answer
    // carrying its message, and no call is made.
    auto payload = aerie::read_call_payload(command, payload_text);
    if (!payload)
        return Answer{false, aerie::Json(payload.error()), false, {}, {}};
    std::string name = command;
    return wait_for_answer(call_async(std::move(command), std::move(*payload), {},
                                      std::make_shared<const std::string>(payload_text)),
                           name, timeout);
}

Answer TestPage::call(std::string command, aerie::InvokePayload payload,
                      std::chrono::milliseconds timeout) {
    std::string name = command;
    return wait_for_answer(call_async(std::move(command), std::move(payload)), name, timeout);
}

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with owner-only
    // permissions; tests cannot run without it, hence the abort.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-test-XXXXXX");
    if (!mkdtemp(pattern.data()))
        std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner permissions are restored on the top folder first, so a test that removed them does not
    // stop remove_all; both calls take error codes so the destructor cannot throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The prior value is kept as an optional, so a variable that held empty text is restored to
    // empty text, while one that was unset is unset again.
    if (const char* old = std::getenv(name_.c_str()))
        previous_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

} // namespace kestrune::testing
