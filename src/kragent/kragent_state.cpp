/*
 * Keeps two registries of runs, each under its own mutex. runs_ maps each chat to the abort sender
 * of its latest run and serves abort_run. live_runs_ holds a stopper for every run not yet seen
 * finished and serves shutdown.
 */
#include "kragent/kragent_state.hpp"

#include "kragent/agent_run.hpp"

#include <algorithm>

namespace kestrune::kragent {

aerie::Result<std::shared_ptr<KragentState>> KragentState::create() {
    auto client = HttpClient::build(agent_client_settings());
    if (!client)
        client = HttpClient::build(HttpClientSettings{});
    if (!client)
        return aerie::error("failed to build the HTTP client of the agent runs: " + client.error());
    return std::make_shared<KragentState>(std::move(*client));
}

void KragentState::start_run(const aerie::ApplicationHandle& app, RunRequest request) {
    auto signal = make_abort_signal();
    {
        std::lock_guard lock(live_mutex_);
        // Finished runs are pruned at each start, so the list grows only with runs still going.
        std::erase_if(live_runs_, [](const RunStopper& run) { return run.finished(); });
        live_runs_.push_back(signal.stopper);
        // A run started after shutdown is stopped at once.
        if (stopping_)
            signal.stopper.stop();
    }
    std::string chat_id = request.chat_id;
    {
        std::lock_guard lock(runs_mutex_);
        // insert_or_assign replaces an earlier sender of the same chat, so abort_run reaches only
        // the newest run.
        runs_.insert_or_assign(std::move(chat_id), std::move(signal.sender));
    }
    auto run =
        std::make_shared<AgentRun>(app, client_, std::move(request), std::move(signal.receiver));
    app.tasks().spawn_long([run] { run->run(); });
}

bool KragentState::abort_run(const std::string& chat_id) {
    std::lock_guard lock(runs_mutex_);
    auto found = runs_.find(chat_id);
    if (found == runs_.end())
        return false;
    found->second.abort();
    runs_.erase(found);
    return true;
}

void KragentState::shutdown() {
    std::lock_guard lock(live_mutex_);
    stopping_ = true;
    for (const auto& run : live_runs_)
        run.stop();
}

} // namespace kestrune::kragent
