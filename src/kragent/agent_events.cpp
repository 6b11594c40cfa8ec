/*
 * Translates the agent server's stream messages into the page's run events. map_agent_message
 * dispatches on the message's string `event` member. Each builder copies fields from the message
 * into a payload tagged with the chat and run ids. Message deltas accumulate into the caller's
 * full_message, which the completion event also carries. A message with no string kind, an unknown
 * kind, or a delta whose `delta` is not a string gives no event.
 */
#include "kragent/agent_events.hpp"

namespace kestrune::kragent {
namespace {

using aerie::Json;

// The member `key` of the message whatever its type, or null.
Json copy_of(const Json& message, const char* key) {
    // Non-objects and absent members both give null, so every key the builders set is present in
    // the payload.
    if (!message.is_object())
        return nullptr;
    auto found = message.find(key);
    return found == message.end() ? Json(nullptr) : *found;
}

const std::string* text_of(const Json& message, const char* key) {
    if (!message.is_object())
        return nullptr;
    auto found = message.find(key);
    // A member that is present but not a string counts as absent.
    if (found == message.end() || !found->is_string())
        return nullptr;
    return found->get_ptr<const std::string*>();
}

Json text_or(const Json& message, const char* key, Json fallback) {
    const std::string* text = text_of(message, key);
    return text ? Json(*text) : std::move(fallback);
}

Json run_payload(const RunIdentity& run) {
    Json payload = Json::object();
    payload["chat_id"] = run.chat_id;
    payload["run_id"] = run.run_id;
    return payload;
}

PageEvent tool_started(const Json& message, const RunIdentity& run) {
    Json payload = run_payload(run);
    payload["status"] = "running";
    payload["step_id"] = copy_of(message, "step_id");
    payload["tool_name"] = copy_of(message, "tool");
    // `args` is filled from the message's `preview`, the same value as `preview` itself.
    payload["args"] = copy_of(message, "preview");
    payload["preview"] = copy_of(message, "preview");
    payload["timestamp"] = copy_of(message, "timestamp");
    // The whole message travels along as `event`.
    payload["event"] = message;
    return {run_events::step_delta, std::move(payload)};
}

PageEvent tool_completed(const Json& message, const RunIdentity& run) {
    Json payload = run_payload(run);
    Json error = copy_of(message, "error");
    // Only a boolean true marks the step failed: an error string or object still reads as
    // completed, though it is passed on as `error`.
    payload["status"] = error == Json(true) ? "failed" : "completed";
    payload["step_id"] = copy_of(message, "step_id");
    payload["duration"] = copy_of(message, "duration");
    payload["result"] = copy_of(message, "result");
    payload["error"] = std::move(error);
    payload["timestamp"] = copy_of(message, "timestamp");
    payload["event"] = message;
    return {run_events::step_completed, std::move(payload)};
}

PageEvent subagent_status(const Json& message, const RunIdentity& run) {
    Json payload = Json::object();
    payload["chat_id"] = run.chat_id;
    // A subagent's own run id replaces the run's id when it sends one as a string; status defaults
    // to running.
    payload["run_id"] = text_or(message, "run_id", run.run_id);
    payload["parent_run_id"] = text_or(message, "parent_run_id", nullptr);
    payload["role"] = text_or(message, "role", nullptr);
    payload["goal"] = text_or(message, "goal", nullptr);
    payload["status"] = text_or(message, "status", "running");
    payload["summary"] = text_or(message, "summary", nullptr);
    return {run_events::subagent_status, std::move(payload)};
}

} // namespace

std::optional<PageEvent> map_agent_message(const Json& message, const RunIdentity& run,
                                           std::string& full_message) {
    const std::string* kind = text_of(message, "event");
    if (!kind)
        return std::nullopt;
    if (*kind == "message.delta") {
        const std::string* delta = text_of(message, "delta");
        if (!delta)
            return std::nullopt;
        // The delta is appended before the payload is built, so fullMessage includes it: deltas
        // "He" then "llo" give fullMessage "He" and then "Hello".
        full_message += *delta;
        Json payload = run_payload(run);
        payload["delta"] = *delta;
        payload["fullMessage"] = full_message;
        return PageEvent{run_events::message_delta, std::move(payload)};
    }
    if (*kind == "tool.started")
        return tool_started(message, run);
    if (*kind == "tool.completed")
        return tool_completed(message, run);
    if (*kind == "subagent.status")
        return subagent_status(message, run);
    if (*kind == "run.completed") {
        Json payload = run_payload(run);
        payload["fullMessage"] = full_message;
        payload["status"] = "completed";
        return PageEvent{run_events::complete, std::move(payload)};
    }
    return std::nullopt;
}

} // namespace kestrune::kragent
