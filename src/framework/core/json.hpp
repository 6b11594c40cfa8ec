#pragma once

#include <nlohmann/json.hpp>

namespace aerie {

// Objects of `Json` keep their keys in ascending byte order; `OrderedJson` keeps them in the
// order they were inserted, for records written in their declared member order.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The same value with its object keys in insertion order (for a `Json`, ascending order).
OrderedJson to_ordered(const Json& value);
// The same value with its object keys sorted.
Json to_sorted(const OrderedJson& value);

} // namespace aerie
