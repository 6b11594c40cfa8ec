// Runs the benchmarks and prints each figure as a ratio against its reference.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Keeps the real time per iteration (in nanoseconds) of every run by its benchmark's name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // real_accumulated_time is in seconds over all iterations, so 0.05 s over 50 iterations gives
    // 1,000,000 ns. Runs with zero iterations are skipped to avoid dividing by zero, and aggregate
    // rows are left out.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                real_ns[run.run_name.function_name] =
                    run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> real_ns;
};

// Prints nothing if either benchmark did not run, for example when it was filtered out. 2000 us
// against 40 us prints ratio 50.0.
void print_ratio(const RecordingReporter& reporter, const char* what, const char* ours,
                 const char* reference) {
    auto a = reporter.real_ns.find(ours), b = reporter.real_ns.find(reference);
    if (a == reporter.real_ns.end() || b == reporter.real_ns.end())
        return;
    std::printf("%s: %.1f us against %.1f us for %s, ratio %.1f\n", what, a->second / 1e3,
                b->second / 1e3, reference, a->second / b->second);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    // Must come before the ratios, which read the times the reporter recorded during these runs.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "event-stream reader, 2000 deltas", "BM_ReadEventStream",
                "BM_LineEndsReference");
    print_ratio(reporter, "reader, parse and mapping, 2000 deltas", "BM_ReadParseAndMapDeltas",
                "BM_LineEndsReference");
    print_ratio(reporter, "abort to error event on a silent stream", "BM_AbortDelayOnASilentStream",
                "BM_ThreadWakeReference");
    benchmark::Shutdown();
    return 0;
}
