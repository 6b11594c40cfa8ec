#pragma once

#include <string>
#include <system_error>

namespace kestrune::platform {

// "<the system's message for the error> (os error <code>)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);
// The text for the calling thread's current `errno`.
std::string last_os_error_text();

} // namespace kestrune::platform
