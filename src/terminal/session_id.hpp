#pragma once

#include <string>

namespace kestrune::terminal {

// A session's id: "session-" and its number.
using SessionId = std::string;

} // namespace kestrune::terminal
