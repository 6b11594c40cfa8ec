#pragma once

#include <nlohmann/json.hpp>

namespace aerie {

// Objects of `Json` keep their keys in ascending byte order; `OrderedJson` keeps them in the
// order they were inserted, for records written in their declared member order.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

} // namespace aerie
