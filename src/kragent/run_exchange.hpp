#pragma once

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"
#include "kragent/run_request.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::kragent {

// The header lines of a run's POST: the page's headers (a name given twice, in any case, is
// one header with both values), then `Content-Type: application/json` unless the page named a
// content type. Fails on the first name or value that HTTP does not allow.
aerie::Result<std::vector<std::string>> run_header_lines(const std::optional<RunHeaders>& headers);

// The JSON body of a run's POST: the page's body when it is an object (else an empty object),
// with `chat_id`, `kestrune_token`, `kestrune_base_url` and `session_id` added where the body
// has no such member. The page's body is moved out of `request`.
aerie::Json take_run_body(RunRequest& request);

// The run id from the POST's answer: its text member `run_id`, else "run_default".
std::string run_id_from_answer(std::string_view answer);

// The run's event stream: the run URL without trailing '/' and trailing "/runs", then
// "/runs/<run id>/events".
std::string events_url(std::string_view run_url, std::string_view run_id);

// The status code with its registered reason phrase, or with "<unknown status code>".
std::string status_text(long status);

} // namespace kestrune::kragent
