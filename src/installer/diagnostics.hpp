#pragma once

#include "framework/core/json.hpp"

#include <chrono>
#include <string>

namespace kestrune::installer {

// `time` in UTC as "YYYY-MM-DDTHH:MM:SS", a fraction only when the sub-second part is not zero
// (3 digits for whole milliseconds, 6 for whole microseconds, else 9), then "+00:00".
std::string format_rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> time);

// The machine's basics for the install assistant: `arch`, `homeDir`, `pathEnv`, `platform`
// and `timestamp`, in that (sorted) order.
aerie::Json collect_diagnostics();

} // namespace kestrune::installer
