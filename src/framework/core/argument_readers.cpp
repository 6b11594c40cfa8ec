/*
 * Reads typed arguments out of a call's JSON payload and turns every failure into the framework's
 * argument error text. Each reader goes through `lookup`, which rejects a bytes payload and treats
 * a non-object payload or an absent key as missing; the readers then check presence and type. The
 * unsigned readers share `read_unsigned`, which checks the range against the target type.
 * `json_mismatch` builds the reason, so out-of-range integers and wrong types read differently.
 */
#include "framework/core/argument_readers.hpp"

#include <limits>

namespace aerie {
namespace {

enum class Presence { required, optional };

std::string describe_kind(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case Json::value_t::string:
        // `dump` gives the JSON text, so a string keeps its quotes: "80" is described as string
        // "80".
        return "string " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// Finds the value under `key`: a bytes payload is an error, a missing key is none.
Result<const Json*> lookup(const CommandInvocation& call, std::string_view key) {
    const auto& command = call.message.command;
    if (std::holds_alternative<Bytes>(call.message.payload))
        return error(invalid_args_text(command, key,
                                       "command " + command + " expected a value for key " +
                                           std::string(key) +
                                           " but the IPC call used a bytes payload"));
    const Json& payload = std::get<Json>(call.message.payload);
    // A payload that is not an object, such as an array, is treated as having no keys, so a
    // required key reports as missing.
    if (!payload.is_object())
        return static_cast<const Json*>(nullptr);
    auto found = payload.find(key);
    if (found == payload.end())
        return static_cast<const Json*>(nullptr);
    return &*found;
}

Status missing(const CommandInvocation& call, std::string_view key) {
    const auto& command = call.message.command;
    return error(invalid_args_text(
        command, key, "command " + command + " missing required key " + std::string(key)));
}

template <class Unsigned>
Result<std::optional<Unsigned>> read_unsigned(const CommandInvocation& call, std::string_view key,
                                              Presence presence, std::string_view expected) {
    auto found = lookup(call, key);
    if (!found)
        return std::move(found).take_error();
    const Json* value = *found;
    // Only optional reads treat null as absent; for a required key, null falls through to the
    // mismatch below as "invalid type: null, expected u16".
    if (!value || (presence == Presence::optional && value->is_null())) {
        if (presence == Presence::optional)
            return std::optional<Unsigned>();
        return missing(call, key).take_error();
    }
    auto mismatch = [&] {
        return error(invalid_args_text(call.message.command, key, json_mismatch(*value, expected)));
    };
    if (value->is_number_unsigned()) {
        auto n = value->get<std::uint64_t>();
        // The range is checked against the target type: 70000 for u16 gives "invalid value:
        // integer `70000`, expected u16".
        if (n > std::numeric_limits<Unsigned>::max())
            return mismatch();
        return std::optional<Unsigned>(static_cast<Unsigned>(n));
    }
    // Values held as signed are accepted when not negative; -1 skips both branches and is reported
    // as "invalid value: integer `-1`, expected u16".
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        auto n = static_cast<std::uint64_t>(value->get<std::int64_t>());
        if (n > std::numeric_limits<Unsigned>::max())
            return mismatch();
        return std::optional<Unsigned>(static_cast<Unsigned>(n));
    }
    // Floats, strings and other kinds land here; for example 1.5 gives "invalid type: floating
    // point `1.5`, expected u16".
    return mismatch();
}

template <class Unsigned>
Result<Unsigned> read_required_unsigned(const CommandInvocation& call, std::string_view key,
                                        std::string_view expected) {
    auto value = read_unsigned<Unsigned>(call, key, Presence::required, expected);
    if (!value)
        return std::move(value).take_error();
    // For a required read the optional always holds a value, because absence has already become an
    // error.
    return **value;
}

} // namespace

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return text;
}

std::string json_mismatch(const Json& value, std::string_view expected) {
    // An integer where an integer type was expected is out of range; anywhere else it is the
    // wrong type.
    bool integer_expected = expected.size() > 1 && (expected[0] == 'u' || expected[0] == 'i') &&
                            expected[1] >= '0' && expected[1] <= '9';
    bool is_range_error =
        integer_expected && (value.is_number_integer() || value.is_number_unsigned());
    std::string text = is_range_error ? "invalid value: " : "invalid type: ";
    text += describe_kind(value);
    text += ", expected ";
    text += expected;
    return text;
}

namespace {

Result<const Json*> find_string_arg(const CommandInvocation& call, std::string_view key) {
    auto found = lookup(call, key);
    if (!found)
        return std::move(found).take_error();
    // A missing key is an error here; parse_optional_arg handles absence itself and does not use
    // this helper.
    if (!*found)
        return missing(call, key).take_error();
    if (!(*found)->is_string())
        return error(
            invalid_args_text(call.message.command, key, json_mismatch(**found, "a string")));
    return *found;
}

} // namespace

Result<std::string> parse_string_arg(const CommandInvocation& call, std::string_view key) {
    auto found = find_string_arg(call, key);
    if (!found)
        return std::move(found).take_error();
    return (*found)->get<std::string>();
}

Result<std::string> take_string_arg(CommandInvocation& call, std::string_view key) {
    auto found = find_string_arg(call, key);
    if (!found)
        return std::move(found).take_error();
    Json& payload = std::get<Json>(call.message.payload);
    // Moves the string out of the payload itself, with no copy; the key stays in the payload
    // holding a moved-from string.
    return std::move(payload.find(key)->get_ref<std::string&>());
}

Result<std::optional<std::string>> parse_optional_arg(const CommandInvocation& call,
                                                      std::string_view key) {
    auto found = lookup(call, key);
    if (!found)
        return std::move(found).take_error();
    // A null value counts as absent like a missing key, so {"k": null} gives an empty optional.
    if (!*found || (*found)->is_null())
        return std::optional<std::string>();
    if (!(*found)->is_string())
        return error(
            invalid_args_text(call.message.command, key, json_mismatch(**found, "a string")));
    return std::optional<std::string>((*found)->get<std::string>());
}

Result<std::uint16_t> parse_u16_arg(const CommandInvocation& call, std::string_view key) {
    return read_required_unsigned<std::uint16_t>(call, key, "u16");
}

Result<std::uint32_t> parse_u32_arg(const CommandInvocation& call, std::string_view key) {
    return read_required_unsigned<std::uint32_t>(call, key, "u32");
}

Result<std::optional<std::uint64_t>> parse_optional_u64_arg(const CommandInvocation& call,
                                                            std::string_view key) {
    return read_unsigned<std::uint64_t>(call, key, Presence::optional, "u64");
}

Result<const Json*> parse_json_arg(const CommandInvocation& call, std::string_view key) {
    auto found = lookup(call, key);
    if (!found)
        return std::move(found).take_error();
    if (!*found)
        return missing(call, key).take_error();
    return *found;
}

Result<Json> take_json_arg(CommandInvocation& call, std::string_view key) {
    auto found = parse_json_arg(call, key);
    if (!found)
        return std::move(found).take_error();
    Json& payload = std::get<Json>(call.message.payload);
    // `operator[]` is used on a key that `parse_json_arg` has just found, so no new key is
    // created; the moved-from value stays under `key`.
    return std::move(payload[std::string(key)]);
}

ApplicationHandle app_handle_from_invoke(const CommandInvocation& call) {
    return call.message.webview.app;
}

} // namespace aerie
