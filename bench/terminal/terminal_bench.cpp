// Measures the terminal sessions end to end, through the commands and up to the event sink:
//   - output throughput of a session printing 256 MiB, against reading the same program's
//     output from a bare pseudo-terminal in the same run;
//   - the delay from a keystroke sent with terminal_send_input to its echo event.
#include "framework/core/application.hpp"
#include "lib/dispatcher.hpp"
#include "platform/pty.hpp"
#include "terminal/terminal_state.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t output_bytes = 256u << 20;

// Counts what arrives as terminal:data and when the latest event came.
class CountingSink final : public aerie::EventSink {
public:
    void deliver(const std::string& event, const aerie::OrderedJson& payload) override {
        if (event != "terminal:data")
            return;
        std::lock_guard lock(mutex_);
        bytes_ += payload["data"].get_ref<const std::string&>().size();
        ++events_;
        last_event_ = Clock::now();
        changed_.notify_all();
    }

    std::size_t events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    void reset() {
        std::lock_guard lock(mutex_);
        bytes_ = 0;
        events_ = 0;
    }

    // Waits until more than `seen` events have come; answers the time of the latest.
    Clock::time_point wait_past(std::size_t seen) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return events_ > seen; });
        return last_event_;
    }

    Clock::time_point wait_for_bytes(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return bytes_ >= count; });
        return last_event_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t bytes_ = 0;
    std::size_t events_ = 0;
    Clock::time_point last_event_;
};

class BenchApp {
public:
    BenchApp() : sink_(std::make_shared<CountingSink>()) {
        aerie::Builder builder;
        builder.manage(std::make_shared<kestrune::terminal::TerminalState>())
            .invoke_handler(kestrune::invoke_dispatch)
            .event_sink(sink_);
        aerie::ApplicationContext context;
        context.config.identifier = "com.kestrune.app";
        auto built = builder.build(std::move(context));
        if (!built) {
            std::fprintf(stderr, "the application did not build: %s\n", built.error().c_str());
            std::exit(1);
        }
        app_ = std::move(*built);
    }

    std::future<std::string> call(std::string command, aerie::Json arguments) {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();
        aerie::Resolver resolver(
            [promise](aerie::InvokeAnswer a) { promise->set_value(std::move(a.body)); });
        app_->invoke(
            {aerie::InvokeMessage{aerie::InvokingWebview{"main", "main", true, app_->handle()},
                                  {},
                                  std::move(command),
                                  std::move(arguments),
                                  {}},
             std::move(resolver)});
        return answer;
    }

    std::string create_session() {
        auto body = call("terminal_create_session", aerie::Json::object()).get();
        auto id = aerie::Json::parse(body);
        if (!id.is_string()) {
            std::fprintf(stderr, "terminal_create_session failed: %s\n", body.c_str());
            std::exit(1);
        }
        return id.get<std::string>();
    }

    void send(const std::string& id, const std::string& data) {
        call("terminal_send_input", aerie::Json{{"sessionId", id}, {"data", data}});
    }

    void kill(const std::string& id) {
        call("terminal_kill_session", aerie::Json{{"sessionId", id}}).get();
    }

    CountingSink& sink() { return *sink_; }

private:
    std::shared_ptr<CountingSink> sink_;
    std::unique_ptr<aerie::Application> app_;
};

// A program that waits for one line and then prints `output_bytes` bytes.
std::filesystem::path write_producer(const std::filesystem::path& folder) {
    auto path = folder / "producer";
    std::ofstream(path) << "#!/bin/sh\nread line\nhead -c " << output_bytes
                        << " /dev/zero | tr '\\0' a\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

double session_throughput(BenchApp& app, const std::filesystem::path& producer) {
    ::setenv("SHELL", producer.c_str(), 1);
    auto id = app.create_session();
    app.sink().reset();
    auto start = Clock::now();
    app.send(id, "\n");
    auto end = app.sink().wait_for_bytes(output_bytes);
    app.kill(id);
    return output_bytes / std::chrono::duration<double>(end - start).count();
}

double bare_pty_throughput(const std::filesystem::path& producer) {
    namespace platform = kestrune::platform;
    auto pair = platform::open_pty_pair({24, 80});
    if (!pair)
        std::exit(1);
    platform::PtyProgram program{
        producer, {producer.string()}, std::nullopt, {"PATH=/usr/bin:/bin"}};
    auto child = pair->slave.start_process(program);
    auto reader = pair->master.open_reader();
    auto writer = pair->master.claim_writer();
    if (!child || !reader || !writer)
        std::exit(1);
    std::vector<char> buffer(16384);
    auto start = Clock::now();
    (void)writer->write_all("\n");
    std::size_t total = 0;
    while (total < output_bytes) {
        auto n = reader->read(buffer);
        if (!n || *n == 0)
            break;
        total += *n;
    }
    auto end = Clock::now();
    return total / std::chrono::duration<double>(end - start).count();
}

void measure_throughput(BenchApp& app, const std::filesystem::path& folder) {
    auto producer = write_producer(folder);
    std::vector<double> session, bare;
    for (int round = 0; round < 3; ++round) {
        bare.push_back(bare_pty_throughput(producer));
        session.push_back(session_throughput(app, producer));
    }
    std::sort(session.begin(), session.end());
    std::sort(bare.begin(), bare.end());
    double s = session[1], b = bare[1];
    std::printf("output throughput (256 MiB, median of 3)\n");
    std::printf("  session to event sink: %8.1f MiB/s\n", s / (1 << 20));
    std::printf("  bare pseudo-terminal:  %8.1f MiB/s\n", b / (1 << 20));
    std::printf("  ratio: %.2f (goal: at least 0.80)\n", s / b);
}

void measure_echo_delay(BenchApp& app) {
    const char* shell = std::getenv("KESTRUNE_BENCH_SHELL");
    ::setenv("SHELL", shell ? shell : "/bin/bash", 1);
    auto id = app.create_session();
    app.sink().wait_past(0);
    std::this_thread::sleep_for(500ms);

    std::vector<double> delays;
    const char* keys[] = {"x", "\x7f"};
    for (int i = 0; i < 1000; ++i) {
        auto seen = app.sink().events();
        auto start = Clock::now();
        app.send(id, keys[i % 2]);
        auto echoed = app.sink().wait_past(seen);
        delays.push_back(std::chrono::duration<double, std::milli>(echoed - start).count());
        std::this_thread::sleep_for(10ms);
    }
    app.kill(id);
    std::sort(delays.begin(), delays.end());
    std::printf("keystroke to echo event (1000 keystrokes)\n");
    std::printf("  median: %.2f ms, 99th percentile: %.2f ms, max: %.2f ms "
                "(goal: 99th percentile within 6 ms)\n",
                delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back());
}

} // namespace

int main() {
    char pattern[] = "/tmp/kestrune-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    std::filesystem::path folder = pattern;
    {
        BenchApp app;
        measure_throughput(app, folder);
        measure_echo_delay(app);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
