/*
 * Drives one agent run over HTTP on a single transfer loop. post_run sends the run request and
 * reads the run id from the answer; follow_events then opens the run's event stream and passes
 * each message through map_agent_message to the page. The abort receiver's wake callback wakes the
 * loop, so every run_until wait also sees aborts and application stops. EventStream queues parsed
 * messages and holds back input while any wait, and AgentRun takes them one at a time. A stop
 * returns at once without emitting anything.
 */
#include "kragent/agent_run.hpp"

#include "framework/core/json_reader.hpp"
#include "kragent/event_stream_reader.hpp"
#include "kragent/http_transfer.hpp"
#include "kragent/run_exchange.hpp"

#include <deque>

namespace kestrune::kragent {
namespace {

using aerie::Json;

// The POST's answer is a small JSON object; a longer one counts as unreadable.
constexpr std::size_t answer_limit = 4u << 20;

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// Why a transfer that has ended gave no answer.
std::string unanswered_cause(const HttpTransfer& transfer) {
    return transfer.failure() ? transfer.failure()->cause : "the server sent no answer";
}

} // namespace

// The events request and what its answer has given so far.
struct EventStream {
    EventStream(TransferLoop& loop, const HttpClient& client, std::string url)
        : transfer(loop, client, HttpRequest{HttpRequest::Method::get, std::move(url), {}, {}},
                   [this](std::string_view bytes) { return read(bytes); }) {}

    // While events wait to be handled the transfer pauses, so that a run holds no more of a
    // fast stream than the events of one piece of it, and every event is handled in order.
    Intake read(std::string_view bytes) {
        if (!messages.empty())
            return Intake::held_back;
        auto fed = reader.feed(bytes, messages);
        if (!fed) {
            // The parse failure is kept so that report_end can report it once the stream has
            // ended.
            reader_failure = fed.error();
            return Intake::refused;
        }
        return Intake::taken;
    }

    std::string take_message() {
        std::string data = std::move(messages.front());
        messages.pop_front();
        if (messages.empty())
            transfer.resume();
        return data;
    }

    bool has_message() const { return !messages.empty(); }
    // The stream counts as ended only once queued messages are drained, so messages that arrived
    // before the end are still handled.
    bool ended() const { return messages.empty() && transfer.finished(); }

    EventStreamReader reader;
    std::deque<std::string> messages;
    std::optional<std::string> reader_failure;
    // Declared last, the transfer is built after the reader and queue its callback uses, and
    // destroyed before them.
    HttpTransfer transfer;
};

AgentRun::AgentRun(aerie::ApplicationHandle app, HttpClient client, RunRequest request,
                   AbortReceiver abort)
    : app_(std::move(app)), client_(std::move(client)), request_(std::move(request)),
      abort_(std::move(abort)), identity_{request_.chat_id, {}}, coin_(std::random_device{}()) {}

void AgentRun::run() {
    TransferLoop loop;
    // Declared after loop, the guard is released first, so wake never reaches a destroyed loop.
    auto wake_guard = abort_.wake_with([&loop] { loop.wake(); });
    auto run_id = post_run(loop);
    if (!run_id)
        return;
    identity_.run_id = std::move(*run_id);
    follow_events(loop);
}

std::optional<std::string> AgentRun::post_run(TransferLoop& loop) {
    const std::string initiate_failed = "Failed to initiate run: ";
    auto header_lines = run_header_lines(request_.headers);
    if (!header_lines) {
        emit_error(initiate_failed + header_lines.error(), false);
        return std::nullopt;
    }
    HttpRequest request{
        HttpRequest::Method::post, request_.url, std::move(*header_lines),
        take_run_body(request_).dump(-1, ' ', false, Json::error_handler_t::replace)};
    std::string answer;
    HttpTransfer post(loop, client_, std::move(request), [&answer](std::string_view bytes) {
        if (answer.size() + bytes.size() > answer_limit)
            return Intake::refused;
        answer.append(bytes);
        return Intake::taken;
    });
    // The first wait is only for the status, so a non-2xx status is reported without reading the
    // rest of the answer.
    loop.run_until([&] { return post.answered() || post.finished() || abort_.stopped(); });
    if (abort_.stopped())
        return std::nullopt;
    if (!post.answered()) {
        emit_error(initiate_failed + unanswered_cause(post), false);
        return std::nullopt;
    }
    if (!is_success(post.status())) {
        emit_error("kragent server returned status " + status_text(post.status()), false);
        return std::nullopt;
    }
    loop.run_until([&] { return post.finished() || abort_.stopped(); });
    if (abort_.stopped())
        return std::nullopt;
    // After a transfer failure an empty answer is passed instead of the partial bytes.
    return run_id_from_answer(post.failure() ? std::string_view() : answer);
}

void AgentRun::follow_events(TransferLoop& loop) {
    EventStream stream(loop, client_, events_url(request_.url, identity_.run_id));
    auto& transfer = stream.transfer;
    loop.run_until([&] { return transfer.answered() || transfer.finished() || abort_.stopped(); });
    if (abort_.stopped())
        return;
    if (!transfer.answered()) {
        emit_error("Failed to connect to events stream: " + unanswered_cause(transfer), true);
        return;
    }

    full_message_.clear();
    bool watching_abort = true;
    // abort_changed stops counting once a closed signal has been seen; the state stays closed, so
    // otherwise it would hold true on every pass.
    auto abort_changed = [&] { return watching_abort && abort_.state() != AbortState::pending; };
    auto item_ready = [&] { return stream.has_message() || transfer.finished(); };
    for (;;) {
        loop.run_until([&] { return abort_.stopped() || abort_changed() || item_ready(); });
        if (abort_.stopped())
            return;
        // When both are ready, either may go first.
        bool take_abort = abort_changed() && (!item_ready() || (coin_() & 1));
        if (take_abort) {
            if (abort_.state() == AbortState::aborted) {
                emit_error("Run aborted by user", true);
                return;
            }
            // A newer run took the chat's place: this one goes on to the end of its stream.
            watching_abort = false;
            continue;
        }
        // This is reached only with no abort to take and an item ready, so an empty queue here
        // means the transfer has finished.
        if (stream.ended()) {
            report_end(stream);
            return;
        }
        if (!take_message(stream.take_message()))
            return;
    }
}

bool AgentRun::take_message(const std::string& data) {
    // "[DONE]" ends the run at once, without report_end and so without an error even if no
    // completion came.
    if (data == "[DONE]")
        return false;
    auto message = aerie::read_json(data);
    // A message that is not valid JSON is skipped and the run goes on.
    if (!message)
        return true;
    if (auto event = map_agent_message(*message, identity_, full_message_)) {
        // A completion is remembered so report_end does not report an early end.
        completed_ |= event->name == run_events::complete;
        (void)app_.emit(event->name, event->payload);
    }
    return true;
}

void AgentRun::report_end(EventStream& stream) {
    // Failures are reported in order: the reader's parse error, then the transfer's, then what
    // finish() finds left over, and last a missing completion.
    if (stream.reader_failure) {
        emit_error(*stream.reader_failure, true);
        return;
    }
    if (const auto& failure = stream.transfer.failure()) {
        emit_error((failure->timed_out ? "Event stream timed out: " : "Event stream broke: ") +
                       failure->cause,
                   true);
        return;
    }
    auto finished = stream.reader.finish();
    if (!finished)
        emit_error(finished.error(), true);
    else if (!completed_)
        emit_error("Event stream ended before the run completed", true);
}

void AgentRun::emit_error(const std::string& text, bool with_run_id) {
    Json payload = Json::object();
    payload["chat_id"] = identity_.chat_id;
    payload["error"] = text;
    // Errors raised before the run id is known leave run_id out.
    if (with_run_id)
        payload["run_id"] = identity_.run_id;
    (void)app_.emit(run_events::error, payload);
}

} // namespace kestrune::kragent
