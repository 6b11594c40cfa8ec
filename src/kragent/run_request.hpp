#pragma once

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::kragent {

// Extra headers of a run's POST, in the order the page's map gave them.
using RunHeaders = std::vector<std::pair<std::string, std::string>>;

// The members of the page's run payload, in their declared order.
inline constexpr std::array<std::string_view, 9> run_payload_members{
    "chat_id",         "run_id",       "url",     "headers",   "body",
    "actualSessionId", "access_token", "syncUrl", "device_pid"};

// What the page asks a run to do: the part of its run payload that the run task uses.
struct RunRequest {
    std::string chat_id;
    std::string url;
    std::optional<RunHeaders> headers;
    aerie::Json body;
    std::optional<std::string> session_id;
    std::optional<std::string> access_token;
    std::optional<std::string> sync_url;
};

// Reads the page's run payload: an object with the members `chat_id`, `run_id`, `url`,
// `headers`, `body`, `actualSessionId`, `access_token`, `syncUrl` and `device_pid`, or an
// array of exactly these nine values in this order. The error is the reader's description of
// the first thing that does not fit. `run_id` and `device_pid` are checked and not kept; the
// body is moved out of `data`.
aerie::Result<RunRequest> read_run_request(aerie::Json data);

} // namespace kestrune::kragent
