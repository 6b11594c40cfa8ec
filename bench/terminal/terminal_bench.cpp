// Measures the terminal sessions end to end, through the commands and up to the event sink:
//   - output throughput of a session printing 256 MiB, against reading the same program's
//     output from a bare pseudo-terminal in the same run;
//   - the delay from a keystroke sent with terminal_send_input to its echo event;
//   - 10,000 back-to-back one-byte terminal_send_input calls, from the first call to the last
//     byte read by the program on the terminal, against the same bytes written to a bare
//     pseudo-terminal in 10,000 writes; the bytes must arrive and the calls be answered in
//     order.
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
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 256u << 20 is 268,435,456 bytes. The producer script writes exactly this many bytes, and the
// session measurement waits for this many in the sink.
constexpr std::size_t output_bytes = 256u << 20;
// This count is used three times: for the number of random keys, for the one-byte calls, and as
// the byte count passed to the reader program through --read-input.
constexpr std::size_t input_calls = 10000;
// The reader program prints these lines. The session side looks for them in the sink's kept text,
// and the bare side looks for them in the pseudo-terminal's output.
constexpr std::string_view reading_marker = "reading-input";
constexpr std::string_view done_marker = "input-read";

// Counts what arrives as terminal:data and when the latest event came.
class CountingSink final : public aerie::EventSink {
public:
    // Events other than terminal:data are ignored. Each payload's "data" string is counted under
    // the mutex, and every waiter is woken so it can recheck its own condition.
    void deliver(const std::string& event, const aerie::OrderedJson& payload) override {
        if (event != "terminal:data")
            return;
        std::lock_guard lock(mutex_);
        const auto& data = payload["data"].get_ref<const std::string&>();
        bytes_ += data.size();
        // Text is kept only after keep_text. Since main runs the throughput measurement before the
        // input one, the 256 MiB of output is counted without being copied.
        if (keep_text_)
            text_ += data;
        ++events_;
        // The waits return this time rather than the time the waiter wakes. Each measurement
        // therefore ends when the sink received the data.
        last_event_ = Clock::now();
        changed_.notify_all();
    }

    std::size_t events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // last_event_ and keep_text_ are left as they are, so text keeps being collected across
    // sessions once it has been turned on.
    void reset() {
        std::lock_guard lock(mutex_);
        bytes_ = 0;
        events_ = 0;
        text_.clear();
    }

    // Keeps the text of the events from now on, for `wait_for_text`.
    void keep_text() {
        std::lock_guard lock(mutex_);
        keep_text_ = true;
    }

    void wait_for_text(std::string_view needle) {
        std::unique_lock lock(mutex_);
        // The whole kept text is searched on each wake, so a marker split across two events is
        // still found.
        changed_.wait(lock, [&] { return text_.find(needle) != std::string::npos; });
    }

    // Waits until more than `seen` events have come; answers the time of the latest.
    Clock::time_point wait_past(std::size_t seen) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return events_ > seen; });
        return last_event_;
    }

    Clock::time_point wait_for_bytes(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Only the byte total is compared, so the wait ends on the event that reaches or passes
        // count.
        changed_.wait(lock, [&] { return bytes_ >= count; });
        return last_event_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t bytes_ = 0;
    std::size_t events_ = 0;
    Clock::time_point last_event_;
    bool keep_text_ = false;
    std::string text_;
};

class BenchApp {
public:
    // The application is built once, with one TerminalState and the counting sink, and every
    // session in the run goes through it.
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

    // Each command is sent as if it came from the "main" webview. deliver receives the answer,
    // which can arrive on another thread.
    void call_with(std::string command, aerie::Json arguments, aerie::Resolver::Deliver deliver) {
        app_->invoke(
            {aerie::InvokeMessage{aerie::InvokingWebview{"main", "main", true, app_->handle()},
                                  {},
                                  std::move(command),
                                  std::move(arguments),
                                  {}},
             aerie::Resolver(std::move(deliver))});
    }

    // The promise is shared with the callback so it outlives this call. The returned future
    // becomes ready when the command is answered.
    std::future<std::string> call(std::string command, aerie::Json arguments) {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();
        call_with(std::move(command), std::move(arguments),
                  [promise](aerie::InvokeAnswer a) { promise->set_value(a.json_text()); });
        return answer;
    }

    std::string create_session() {
        // This blocks until the answer comes. A successful answer is a JSON string holding the
        // session id. Any other answer ends the program with its body printed.
        auto body = call("terminal_create_session", aerie::Json::object()).get();
        auto id = aerie::Json::parse(body);
        if (!id.is_string()) {
            std::fprintf(stderr, "terminal_create_session failed: %s\n", body.c_str());
            std::exit(1);
        }
        return id.get<std::string>();
    }

    void send(const std::string& id, const std::string& data) {
        // A future obtained from a promise does not block when it is destroyed, so send returns
        // without waiting for the answer.
        call("terminal_send_input", aerie::Json{{"sessionId", id}, {"data", data}});
    }

    void kill(const std::string& id) {
        // The kill's answer is waited for, so the next session starts only after this one is gone.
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
    // read line holds the output back until the newline sent at the start of timing arrives. tr
    // turns the zero bytes into 'a', so the output contains no control characters.
    std::ofstream(path) << "#!/bin/sh\nread line\nhead -c " << output_bytes
                        << " /dev/zero | tr '\\0' a\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

double session_throughput(BenchApp& app, const std::filesystem::path& producer) {
    ::setenv("SHELL", producer.c_str(), 1);
    auto id = app.create_session();
    // The sink is reset after the session exists, so nothing that arrived earlier is counted.
    app.sink().reset();
    auto start = Clock::now();
    app.send(id, "\n");
    auto end = app.sink().wait_for_bytes(output_bytes);
    app.kill(id);
    // The result is bytes per second. For example, 268,435,456 bytes in 0.5 s gives 536,870,912,
    // which prints as 512.0 MiB/s.
    return output_bytes / std::chrono::duration<double>(end - start).count();
}

double bare_pty_throughput(const std::filesystem::path& producer) {
    namespace platform = kestrune::platform;
    // The pseudo-terminal is 24 rows by 80 columns. The environment holds only PATH, and argv[0]
    // is the script's own path.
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
        // A read error or end of output stops the loop. The rate is then taken over the bytes
        // actually read.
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
    // Bare and session runs alternate within each round, so both see similar conditions on the
    // machine. Of three sorted results, index 1 is the median.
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
    // KESTRUNE_BENCH_SHELL chooses the shell to type into, and /bin/bash is used when it is unset.
    const char* shell = std::getenv("KESTRUNE_BENCH_SHELL");
    ::setenv("SHELL", shell ? shell : "/bin/bash", 1);
    auto id = app.create_session();
    // This waits for the first output, usually the prompt, and then pauses so the shell's start-up
    // output does not count as an echo.
    app.sink().wait_past(0);
    std::this_thread::sleep_for(500ms);

    std::vector<double> delays;
    // An "x" and a DEL alternate, so each letter is erased by the next key and the line never
    // grows.
    const char* keys[] = {"x", "\x7f"};
    for (int i = 0; i < 1000; ++i) {
        // The event count is taken before sending, so the echo is the first event after it.
        auto seen = app.sink().events();
        auto start = Clock::now();
        app.send(id, keys[i % 2]);
        auto echoed = app.sink().wait_past(seen);
        delays.push_back(std::chrono::duration<double, std::milli>(echoed - start).count());
        // The pause between keystrokes keeps each echo apart from the next key's.
        std::this_thread::sleep_for(10ms);
    }
    app.kill(id);
    std::sort(delays.begin(), delays.end());
    std::printf("keystroke to echo event (1000 keystrokes)\n");
    // With 1000 sorted delays, the median is delays[500], the 99th percentile is delays[990], and
    // the maximum is the last.
    std::printf("  median: %.2f ms, 99th percentile: %.2f ms, max: %.2f ms "
                "(goal: 99th percentile within 6 ms)\n",
                delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back());
}

// The program on the terminal for the input measurement: reads `count` bytes in raw mode and
// saves, in `file`, the time the last byte was read (nanoseconds of the steady clock) on the
// first line and the bytes after it.
int read_input(std::size_t count, const char* file) {
    // In raw mode each byte is delivered at once, with no line buffering, echo or special
    // characters. Without it, keys would wait for a newline.
    termios mode{};
    if (::tcgetattr(0, &mode) != 0)
        return 1;
    ::cfmakeraw(&mode);
    if (::tcsetattr(0, TCSANOW, &mode) != 0)
        return 1;
    // The marker is printed only after raw mode is set, so a sender that waits for it never has
    // bytes handled in cooked mode.
    std::printf("%s\n", reading_marker.data());
    std::fflush(stdout);
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < count) {
        // Each read asks for at most the bytes still missing, so the loop stops at exactly count
        // bytes.
        ssize_t n = ::read(0, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (n <= 0)
            return 1;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // On Linux, steady_clock reads the system-wide monotonic clock. That is why this child's time
    // can be subtracted from the parent's start time.
    auto last =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    // The file holds the decimal nanoseconds, a newline, and then the raw bytes. saved_input
    // parses it in that order.
    std::ofstream(file, std::ios::binary) << last << '\n' << bytes;
    // The done marker comes after the file has been written and closed, so whoever sees it can
    // read the file.
    std::printf("%s\n", done_marker.data());
    std::fflush(stdout);
    return 0;
}

struct ReadInput {
    Clock::time_point last_byte;
    std::string bytes;
};

ReadInput saved_input(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    long long nanoseconds = 0;
    in >> nanoseconds;
    // This skips the newline after the number, so the bytes start with the first key.
    in.get();
    ReadInput read{Clock::time_point(std::chrono::nanoseconds(nanoseconds)), {}};
    read.bytes.assign(std::istreambuf_iterator<char>(in), {});
    // The file is removed so the next round cannot read an older copy.
    std::filesystem::remove(file);
    return read;
}

// A script that starts this program as the input reader.
std::filesystem::path write_input_reader(const std::filesystem::path& folder,
                                         const std::filesystem::path& saved) {
    auto path = folder / "input-reader";
    // exec replaces the shell with this same binary, taken from /proc/self/exe, with --read-input.
    // main checks for that before anything else. Both paths are single-quoted for sh.
    std::ofstream(path) << "#!/bin/sh\nexec '"
                        << std::filesystem::read_symlink("/proc/self/exe").string()
                        << "' --read-input " << input_calls << " '" << saved.string() << "'\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string random_keys() {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The fixed seed gives the same 10,000 keys on every run, and both paths send that one string.
    std::mt19937 random(15);
    std::string keys;
    for (std::size_t i = 0; i < input_calls; ++i)
        keys += alphabet[random() % alphabet.size()];
    return keys;
}

struct InputRun {
    double to_last_byte_ms = 0;
    double to_last_answer_ms = 0;
    bool in_order = false;
};

InputRun session_input(BenchApp& app, const std::filesystem::path& reader,
                       const std::filesystem::path& saved, const std::string& keys) {
    ::setenv("SHELL", reader.c_str(), 1);
    app.sink().reset();
    auto id = app.create_session();
    // Waiting for the reader's marker ensures raw mode is set before the first byte is sent.
    app.sink().wait_for_text(reading_marker);

    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::size_t> order;
    bool all_null = true;
    Clock::time_point last_answer;
    auto start = Clock::now();
    // All 10,000 calls are issued without waiting for answers. Each callback records its own
    // index, so the order of the answers can be checked.
    for (std::size_t i = 0; i < keys.size(); ++i)
        app.call_with("terminal_send_input",
                      aerie::Json{{"sessionId", id}, {"data", std::string(1, keys[i])}},
                      [&, i](aerie::InvokeAnswer answer) {
                          std::lock_guard lock(mutex);
                          order.push_back(i);
                          // Every answer must be ok and have the body "null". One failure makes
                          // all_null false for the run.
                          all_null = all_null && answer.ok && answer.body == "null";
                          last_answer = Clock::now();
                          answered.notify_all();
                      });
    {
        std::unique_lock lock(mutex);
        // All answers arrive before the wait for the done marker, so last_answer is final when it
        // is read.
        answered.wait(lock, [&] { return order.size() == keys.size(); });
    }
    app.sink().wait_for_text(done_marker);
    app.kill(id);
    auto read = saved_input(saved);
    InputRun run;
    // last_byte was measured by the child process, on the same monotonic clock as start.
    run.to_last_byte_ms = std::chrono::duration<double, std::milli>(read.last_byte - start).count();
    run.to_last_answer_ms = std::chrono::duration<double, std::milli>(last_answer - start).count();
    // The run counts as in order only if three things hold: every answer was null, the reader got
    // exactly keys, and the answer indices are ascending.
    run.in_order = all_null && read.bytes == keys && std::is_sorted(order.begin(), order.end());
    return run;
}

// Reads the terminal's output until it holds `marker`.
void read_until(kestrune::platform::PtyReader& reader, std::string_view marker) {
    std::string output;
    std::vector<char> buffer(16384);
    // The output is accumulated, so a marker split across reads is still found. A read error or
    // end of output ends the program.
    while (output.find(marker) == std::string::npos) {
        auto n = reader.read(buffer);
        if (!n || *n == 0)
            std::exit(1);
        output.append(buffer.data(), *n);
    }
}

double bare_pty_input(const std::filesystem::path& reader_script,
                      const std::filesystem::path& saved, const std::string& keys) {
    namespace platform = kestrune::platform;
    auto pair = platform::open_pty_pair({24, 80});
    if (!pair)
        std::exit(1);
    platform::PtyProgram program{
        "/bin/sh", {"sh", reader_script.string()}, std::nullopt, {"PATH=/usr/bin:/bin"}};
    // Only the program holds the terminal's slave side, so its end ends the output.
    auto child = [&] {
        platform::PtySlave slave = std::move(pair->slave);
        return slave.start_process(program);
    }();
    auto reader = pair->master.open_reader();
    auto writer = pair->master.claim_writer();
    if (!child || !reader || !writer)
        std::exit(1);
    read_until(*reader, reading_marker);
    auto start = Clock::now();
    // Each key is written with its own write_all, giving 10,000 writes to match the 10,000 calls
    // on the session side.
    for (char key : keys)
        if (!writer->write_all(std::string_view(&key, 1)))
            std::exit(1);
    read_until(*reader, done_marker);
    auto read = saved_input(saved);
    // A mismatch in the bytes ends the program, so the bare figure only ever comes from a
    // complete, ordered read.
    if (read.bytes != keys)
        std::exit(1);
    return std::chrono::duration<double, std::milli>(read.last_byte - start).count();
}

void measure_input_order(BenchApp& app, const std::filesystem::path& folder) {
    const auto saved = folder / "input-read";
    const auto reader = write_input_reader(folder, saved);
    const auto keys = random_keys();
    // Text must be kept before the first session, because session_input waits for the reader's
    // markers in it.
    app.sink().keep_text();
    std::vector<double> session, answers, bare;
    bool in_order = true;
    // There are five rounds, so index 2 of each sorted vector is the median.
    for (int round = 0; round < 5; ++round) {
        bare.push_back(bare_pty_input(reader, saved, keys));
        auto run = session_input(app, reader, saved, keys);
        session.push_back(run.to_last_byte_ms);
        answers.push_back(run.to_last_answer_ms);
        in_order = in_order && run.in_order;
    }
    std::sort(session.begin(), session.end());
    std::sort(answers.begin(), answers.end());
    std::sort(bare.begin(), bare.end());
    std::printf(
        "%zu back-to-back one-byte input calls, first call to last byte read (median of 5)\n",
        input_calls);
    std::printf("  terminal_send_input:  %8.1f ms (last answer after %.1f ms), written and "
                "answered in order: %s\n",
                session[2], answers[2], in_order ? "yes" : "NO");
    std::printf("  bare pseudo-terminal: %8.1f ms in %zu writes\n", bare[2], input_calls);
    std::printf("  ratio: %.2f (goal: at most 2.00)\n", session[2] / bare[2]);
}

} // namespace

// Runs the measurements named as arguments ("throughput", "echo", "input"), or all of them.
int main(int argc, char** argv) {
    // This is the reader program's entry point. It is checked before anything else, so the child
    // process only reads input and never starts a measurement.
    if (argc == 4 && std::string_view(argv[1]) == "--read-input")
        return read_input(std::stoul(argv[2]), argv[3]);
    // stdout is line-buffered so that each result line appears at once, even when it goes to a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::string_view> named(argv + 1, argv + argc);
    // With no names, every measurement runs. Names that are not recognised match nothing.
    auto chosen = [&](std::string_view name) {
        return named.empty() || std::find(named.begin(), named.end(), name) != named.end();
    };
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the new folder's path.
    char pattern[] = "/tmp/kestrune-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    std::filesystem::path folder = pattern;
    {
        // The scope destroys the application before the folder is removed.
        BenchApp app;
        if (chosen("throughput"))
            measure_throughput(app, folder);
        if (chosen("echo"))
            measure_echo_delay(app);
        if (chosen("input"))
            measure_input_order(app, folder);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
