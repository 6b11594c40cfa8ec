#pragma once

#include <string_view>

namespace aerie {

// The web-view framework's own name, as start-up, the migration and the page see it.
inline constexpr std::string_view framework_name = "Aerie";
inline constexpr std::string_view framework_name_lower = "aerie";
inline constexpr std::string_view framework_version = "1.0.0";

} // namespace aerie
