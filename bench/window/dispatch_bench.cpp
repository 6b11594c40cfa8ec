#include "framework/core/json_reader.hpp"
#include "fs_bridge/base64.hpp"
#include "lib/dispatcher.hpp"
#include "lib/startup.hpp"

#include <benchmark/benchmark.h>
#include <future>
#include <random>

namespace {

using aerie::CommandInvocation;
using aerie::InvokeAnswer;
using aerie::Json;

aerie::Application& application() {
    static auto app = kestrune::assemble_application();
    return *app;
}

CommandInvocation call_of(std::string command, Json args, aerie::Resolver resolver) {
    aerie::InvokingWebview webview{"main", "main", true, application().handle()};
    return {{std::move(webview), {}, std::move(command), std::move(args), {}}, std::move(resolver)};
}

// The name lookup alone: a name that is none of the application's commands.
void BM_DispatchUnknownName(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrune::invoke_dispatch(
            call_of("terminal_send_inputs", Json::object(), aerie::Resolver())));
}
BENCHMARK(BM_DispatchUnknownName);

// A framework command answered at once after the access check.
void BM_ApplicationInvokeFrameworkCommand(benchmark::State& state) {
    for (auto _ : state) {
        bool answered = false;
        application().invoke(call_of("plugin:event|unlisten", {{"event", "bench"}, {"eventId", 0}},
                                     aerie::Resolver([&](InvokeAnswer) { answered = true; })));
        benchmark::DoNotOptimize(answered);
    }
}
BENCHMARK(BM_ApplicationInvokeFrameworkCommand);

// An application command started as its own task and answered from it (the folder it reads
// does not exist, so the task answers with the read's error).
void BM_ApplicationInvokeCommandTask(benchmark::State& state) {
    for (auto _ : state) {
        std::promise<void> answered;
        application().invoke(call_of("fs_read_dir", {{"dirPath", "/nonexistent/bench"}},
                                     aerie::Resolver([&](InvokeAnswer) { answered.set_value(); })));
        answered.get_future().wait();
    }
}
BENCHMARK(BM_ApplicationInvokeCommandTask)->UseRealTime();

// An application command whose argument is missing, refused as it is received, without a task.
void BM_ApplicationRefusesMissingArgument(benchmark::State& state) {
    for (auto _ : state) {
        bool answered = false;
        application().invoke(call_of("fs_read_dir", Json::object(),
                                     aerie::Resolver([&](InvokeAnswer) { answered = true; })));
        benchmark::DoNotOptimize(answered);
    }
}
BENCHMARK(BM_ApplicationRefusesMissingArgument);

constexpr std::size_t large_string = std::size_t{64} << 20;

// 64 MiB of Base64 symbols (of random bytes), as the page sends a large file to be saved.
const std::string& large_base64() {
    static const std::string text = [] {
        std::mt19937_64 random(25);
        std::string bytes(large_string / 4 * 3, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        return kestrune::fs_bridge::base64_encode(bytes);
    }();
    return text;
}

// The body of a call saving a large file: one 64 MiB string among short ones.
void BM_ReadCallBodyWithOneLargeString(benchmark::State& state) {
    const std::string body = R"({"filePath":"/tmp/bench/large.bin","content":")" + large_base64() +
                             R"(","encoding":"base64"})";
    for (auto _ : state) {
        auto payload = aerie::read_call_payload("fs_write_file", body);
        benchmark::DoNotOptimize(payload->at("content").get_ref<const std::string&>().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadCallBodyWithOneLargeString)->Unit(benchmark::kMillisecond)->UseRealTime();

// The Base64 of a large save decoded into a string of its own.
void BM_Base64Decode(benchmark::State& state) {
    const std::string& text = large_base64();
    for (auto _ : state) {
        auto bytes = kestrune::fs_bridge::base64_decode(text);
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same decoded in pieces into reused memory, as a save writes them to its file.
void BM_Base64DecodeInPieces(benchmark::State& state) {
    const std::string& text = large_base64();
    for (auto _ : state) {
        std::size_t bytes = 0;
        auto decoded = kestrune::fs_bridge::base64_decode_pieces(text, [&](std::string_view piece) {
            bytes += piece.size();
            return aerie::success();
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64DecodeInPieces)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
