/*
 * Converts values between the sorted-key and insertion-order JSON types by rebuilding them member
 * by member through one recursive template.
 */
#include "framework/core/json.hpp"

namespace aerie {
namespace {

template <class To, class From> To convert(const From& value) {
    if (value.is_object()) {
        To object = To::object();
        // Keys are inserted in the source's iteration order, so a sorted Json gives an OrderedJson
        // in ascending key order, while an OrderedJson re-sorts as it is inserted into a Json.
        for (auto it = value.begin(); it != value.end(); ++it)
            object[it.key()] = convert<To>(it.value());
        return object;
    }
    if (value.is_array()) {
        To array = To::array();
        for (const auto& element : value)
            array.push_back(convert<To>(element));
        return array;
    }
    switch (value.type()) {
    case From::value_t::null:
        return nullptr;
    case From::value_t::boolean:
        return value.template get<bool>();
    case From::value_t::string:
        return value.template get_ref<const typename From::string_t&>();
    case From::value_t::number_integer:
        return value.template get<std::int64_t>();
    case From::value_t::number_unsigned:
        return value.template get<std::uint64_t>();
    case From::value_t::number_float:
        return value.template get<double>();
    case From::value_t::binary:
        return To::binary(value.get_binary());
    // Any other type becomes a default-constructed value, which is null.
    default:
        return To();
    }
}

} // namespace

OrderedJson to_ordered(const Json& value) {
    return convert<OrderedJson>(value);
}

Json to_sorted(const OrderedJson& value) {
    return convert<Json>(value);
}

} // namespace aerie
