#include "lib/dispatcher.hpp"
#include "lib/startup.hpp"

#include <benchmark/benchmark.h>
#include <future>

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

} // namespace

BENCHMARK_MAIN();
