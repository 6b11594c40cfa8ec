#pragma once

#include <string>
#include <vector>

namespace aerie::plugins {

// The page scripts added to every page of the application's origin after the host's own:
// the core API, then the APIs of the plugins dialog, fs, opener, process, shell and updater.
std::vector<std::string> global_api_scripts();

} // namespace aerie::plugins
