#pragma once

#include "framework/core/application_handle.hpp"
#include "framework/core/result.hpp"
#include "kragent/abort_signal.hpp"
#include "kragent/http_client.hpp"
#include "kragent/run_request.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune::kragent {

// The HTTP client of the agent runs and the abort signal of each chat's latest run.
class KragentState {
public:
    explicit KragentState(HttpClient client) : client_(std::move(client)) {}

    // Builds the state with its HTTP client; a client with the library's default settings
    // stands in for one that cannot be built as configured. Fails only when no client can be
    // built at all.
    static aerie::Result<std::shared_ptr<KragentState>> create();

    // Registers the run's abort signal under its chat (releasing the signal of the chat's
    // earlier run) and starts the run on the application's task pool.
    void start_run(const aerie::ApplicationHandle& app, RunRequest request);

    // Aborts the chat's latest run and forgets it; false when the chat has no entry.
    bool abort_run(const std::string& chat_id);

    // Stops every run still going, so that none outlives the application.
    void shutdown();

    const HttpClient& client() const { return client_; }

private:
    HttpClient client_;

    std::mutex runs_mutex_;
    std::unordered_map<std::string, AbortSender> runs_;

    std::mutex live_mutex_;
    std::vector<RunStopper> live_runs_;
    bool stopping_ = false;
};

} // namespace kestrune::kragent
