#pragma once

#include "framework/core/application_handle.hpp"

namespace kestrune {

// The setup hook: copies data files left by older versions into the application data folder.
// Never fails.
aerie::Status migrate_legacy_data(const aerie::ApplicationHandle& app);

} // namespace kestrune
