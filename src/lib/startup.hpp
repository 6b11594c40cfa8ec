#pragma once

#include "framework/core/application.hpp"

#include <memory>

namespace kestrune {

// Assembles the application: the six plugins in order, the three managed states, the setup
// hook and the dispatcher, then the context built on its own thread. Ends the process with
// its message on standard error when it cannot go on.
std::unique_ptr<aerie::Application> assemble_application();

[[noreturn]] void fatal(const std::string& message);

} // namespace kestrune
