#pragma once

#include "framework/core/result.hpp"

#include <string>

namespace kestrune::platform {

// The address `target` is opened at: a URI (anything with a scheme) as it is, anything else as
// a local path, relative to the current folder, in its "file://" form.
std::string uri_for_target(const std::string& target);

// Opens `target`, at its `uri_for_target` address, with the user's default handler (a web
// address in the default browser, a file with its default program). Fails with the opener's
// text when nothing can open it.
aerie::Status open_with_default_handler(const std::string& target);

} // namespace kestrune::platform
