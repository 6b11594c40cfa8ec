#pragma once

#include "framework/core/application_handle.hpp"
#include "kragent/abort_signal.hpp"
#include "kragent/agent_events.hpp"
#include "kragent/http_client.hpp"
#include "kragent/run_request.hpp"

#include <optional>
#include <random>
#include <string>

namespace kestrune::kragent {

class TransferLoop;
struct EventStream;

// One agent run from start to end: posts the run, opens its event stream and turns the
// stream's messages into page events until the stream ends, the server is done or the page
// aborts. Failures reach the page as one `kragent-run-error`, the run's last event. When the
// application ends, the run stops at once and emits nothing more.
class AgentRun {
public:
    AgentRun(aerie::ApplicationHandle app, HttpClient client, RunRequest request,
             AbortReceiver abort);

    // Blocks for the whole run (up to the client's limit per request).
    void run();

private:
    // The run id, or none when the run has ended.
    std::optional<std::string> post_run(TransferLoop& loop);
    void follow_events(TransferLoop& loop);
    // Whether the run goes on after this message.
    bool take_message(const std::string& data);
    void report_end(EventStream& stream);
    void emit_error(const std::string& text, bool with_run_id);

    aerie::ApplicationHandle app_;
    HttpClient client_;
    RunRequest request_;
    AbortReceiver abort_;
    RunIdentity identity_;
    std::string full_message_;
    bool completed_ = false;
    std::minstd_rand coin_;
};

} // namespace kestrune::kragent
