#pragma once

#include "framework/core/context.hpp"

#include <memory>

namespace kestrune {

// Builds the compiled-in application context around the page's assets. Reads no file.
aerie::Result<aerie::ApplicationContext>
generated_context(std::shared_ptr<const aerie::AssetProvider> assets);

} // namespace kestrune
