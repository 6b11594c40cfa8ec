// One listing of the local servers against a run of `ss -ltnp` (which also reads every
// process's descriptors), with 16 sockets listening, on this machine as it is and with 300
// more processes running. Prints the time of each and their ratio.

#include "platform/child_process.hpp"
#include "platform/process_snapshot.hpp"
#include "ports/local_servers.hpp"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Sleeping children that stand for a busy machine; killed and reaped at the end.
class Sleepers {
public:
    explicit Sleepers(int count) {
        char program[] = "sleep";
        char duration[] = "600";
        char* argv[] = {program, duration, nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = -1;
            if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) == 0)
                pids_.push_back(pid);
        }
    }
    ~Sleepers() {
        for (pid_t pid : pids_)
            kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            waitpid(pid, nullptr, 0);
    }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

private:
    std::vector<pid_t> pids_;
};

// Sockets listening on loopback ports the system picks, so that there is something to list.
class Listeners {
public:
    explicit Listeners(int count) {
        for (int i = 0; i < count; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(fd, 4) == 0)
                fds_.push_back(fd);
            else if (fd >= 0)
                close(fd);
        }
    }
    ~Listeners() {
        for (int fd : fds_)
            close(fd);
    }
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

private:
    std::vector<int> fds_;
};

// The console report, keeping each benchmark's real time per iteration (in microseconds) for the
// ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                real_us[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> real_us;
};

void list_servers(benchmark::State& state) {
    std::size_t items = 0;
    for (auto _ : state)
        items = kestrune::ports::list_local_servers().size();
    state.counters["ports"] = static_cast<double>(items);
}

void run_ss(benchmark::State& state) {
    for (auto _ : state) {
        auto run = kestrune::platform::run_captured({{"ss", "-ltnp"}, {}, {}});
        if (!run) {
            state.SkipWithError(run.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(run->stdout_bytes.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Listeners listeners(16);
    RecordingReporter reporter;
    std::vector<std::string> rows;
    for (int extra : {0, 300}) {
        Sleepers sleepers(extra);
        const auto processes = kestrune::platform::ProcessSnapshot::take().ids().size();
        const std::string suffix = "/processes:" + std::to_string(processes);
        const std::string ours = "ports_list" + suffix;
        const std::string reference = "ss_ltnp" + suffix;
        benchmark::ClearRegisteredBenchmarks();
        benchmark::RegisterBenchmark(ours.c_str(), list_servers)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(reference.c_str(), run_ss)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        if (reporter.real_us.contains(ours) && reporter.real_us.contains(reference)) {
            char row[160];
            std::snprintf(row, sizeof row,
                          "%zu processes: ports_list %.0f us, ss -ltnp %.0f us, ratio %.2f",
                          processes, reporter.real_us[ours], reporter.real_us[reference],
                          reporter.real_us[ours] / reporter.real_us[reference]);
            rows.push_back(row);
        }
    }
    for (const auto& row : rows)
        std::printf("%s\n", row.c_str());
    benchmark::Shutdown();
}
