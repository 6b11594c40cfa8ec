#pragma once

#include "framework/core/application.hpp"

#include <memory>
#include <string>
#include <vector>

namespace aerie::gtk {

// Runs the application on the calling (main) thread: creates its windows, starts the asset
// provider, runs the setup hook, then serves the page until the last window closes. Ends the
// process when the application exits.
// The program's own arguments: those after its name that are not the toolkit's standard options
// (--display and the like), which the toolkit takes. Opens no display.
std::vector<std::string> program_arguments(int argc, char** argv);

[[noreturn]] void run(std::unique_ptr<Application> app, int argc, char** argv);

} // namespace aerie::gtk
