#pragma once

#include "framework/core/context.hpp"

#include <memory>

namespace kestrune {

// A small page of the program's own that calls commands and shows the events it receives.
std::shared_ptr<const aerie::AssetProvider> bootstrap_page();

} // namespace kestrune
