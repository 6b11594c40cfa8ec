#pragma once

#include "framework/plugins/embedded_asset_table.hpp"

namespace kestrune {

// The files of the front end's build output, compressed into the program at build time.
aerie::plugins::EmbeddedAssetData embedded_asset_data();

} // namespace kestrune
