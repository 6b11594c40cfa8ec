#pragma once

#include "framework/core/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::kragent {

// The page events of an agent run.
namespace run_events {
inline constexpr std::string_view message_delta = "kragent-run-message-delta";
inline constexpr std::string_view step_delta = "kragent-run-step-delta";
inline constexpr std::string_view step_completed = "kragent-run-step-completed";
inline constexpr std::string_view subagent_status = "kragent-run-subagent-status";
inline constexpr std::string_view complete = "kragent-run-complete";
inline constexpr std::string_view error = "kragent-run-error";
} // namespace run_events

struct PageEvent {
    std::string_view name;
    aerie::Json payload;
};

// Whose events these are: every payload carries both.
struct RunIdentity {
    std::string chat_id;
    std::string run_id;
};

// The page event for one message of the agent server's stream, if its kind has one. Message
// deltas are appended to `full_message`, which every delta and the completion carry whole.
std::optional<PageEvent> map_agent_message(const aerie::Json& message, const RunIdentity& run,
                                           std::string& full_message);

} // namespace kestrune::kragent
