#pragma once

#include "framework/core/application.hpp"

#include <memory>

namespace aerie::gtk {

// Runs the application on the calling (main) thread: creates its windows, starts the asset
// provider, runs the setup hook, then serves the page until the last window closes. Ends the
// process when the application exits.
[[noreturn]] void run(std::unique_ptr<Application> app, int argc, char** argv);

} // namespace aerie::gtk
