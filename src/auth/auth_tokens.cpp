/*
 * Reads and writes the sign-in tokens as stored text. read_auth_tokens parses once, with a
 * callback that counts the recognised keys at depth 1, and then accepts either an object, whose
 * members are matched through field_named, or a two-element array. Both forms end in from_fields,
 * which checks the types. Writing always produces an object with the camel-case names, in a fixed
 * order.
 */
#include "auth/auth_tokens.hpp"

#include "framework/core/json_reader.hpp"

#include <array>

namespace kestrune::auth {
namespace {

enum class Field { access, refresh };

// Both spellings map to one Field, so an object holding both "accessToken" and "access_token"
// counts as a repeat of that field.
std::optional<Field> field_named(const std::string& name) {
    if (name == "accessToken" || name == "access_token")
        return Field::access;
    if (name == "refreshToken" || name == "refresh_token")
        return Field::refresh;
    return std::nullopt;
}

// A null pointer (member absent) and a JSON null both give no refresh token; only a present,
// non-null, non-string value is an error.
aerie::Result<std::optional<std::string>> refresh_from(const aerie::Json* value) {
    if (!value || value->is_null())
        return std::optional<std::string>();
    if (!value->is_string())
        return aerie::error("refreshToken is not a string");
    return std::optional<std::string>(value->get<std::string>());
}

// A null `access` means the object had no access member; the array path always passes two non-null
// pointers.
aerie::Result<AuthTokens> from_fields(const aerie::Json* access, const aerie::Json* refresh) {
    if (!access)
        return aerie::error("missing field accessToken");
    if (!access->is_string())
        return aerie::error("accessToken is not a string");
    auto refresh_token = refresh_from(refresh);
    if (!refresh_token)
        return std::move(refresh_token).take_error();
    return AuthTokens{access->get<std::string>(), std::move(*refresh_token)};
}

} // namespace

aerie::Result<AuthTokens> read_auth_tokens(std::string_view text) {
    // The reader keeps only the last of repeated keys, so repeats are counted while parsing.
    std::array<int, 2> filled{};
    bool repeated = false;
    // Only keys that the reader reports at depth 1 are counted, so keys inside nested values pass
    // by without marking a repeat.
    auto count_fields = [&](std::size_t depth, const std::string& key) {
        if (depth == 1)
            if (auto field = field_named(key))
                repeated |= ++filled[static_cast<std::size_t>(*field)] > 1;
    };
    auto value = aerie::read_json(text, count_fields);
    if (!value)
        return std::move(value).take_error();
    if (value->is_object()) {
        // A repeat is reported only after the whole text has parsed, so a syntax fault is reported
        // first.
        if (repeated)
            return aerie::error("a field is given twice");
        const aerie::Json* access = nullptr;
        const aerie::Json* refresh = nullptr;
        for (const auto& [name, member] : value->items()) {
            auto field = field_named(name);
            // A name that is not recognised gives an empty optional, which equals neither Field,
            // so that member is ignored.
            if (field == Field::access)
                access = &member;
            else if (field == Field::refresh)
                refresh = &member;
        }
        return from_fields(access, refresh);
    }
    if (value->is_array()) {
        // For example, ["a"] and ["a", "b", "c"] are both refused.
        if (value->size() != 2)
            return aerie::error("an array of tokens holds exactly two elements");
        // The first element is the access token and the second the refresh token; ["a", null]
        // reads as "a" with no refresh token.
        return from_fields(&(*value)[0], &(*value)[1]);
    }
    return aerie::error("the tokens are neither an object nor an array");
}

aerie::OrderedJson auth_tokens_json(const AuthTokens& tokens) {
    aerie::OrderedJson record = aerie::OrderedJson::object();
    record["accessToken"] = tokens.access_token;
    // A missing refresh token is written as null rather than left out, so both members are always
    // present.
    record["refreshToken"] = tokens.refresh_token ? aerie::OrderedJson(*tokens.refresh_token)
                                                  : aerie::OrderedJson(nullptr);
    return record;
}

std::string write_auth_tokens(const AuthTokens& tokens) {
    // dump(-1) gives compact text. ensure_ascii false keeps non-ASCII characters as UTF-8, and
    // `replace` writes U+FFFD for invalid UTF-8 in a token instead of throwing.
    return auth_tokens_json(tokens).dump(-1, ' ', false,
                                         aerie::OrderedJson::error_handler_t::replace);
}

} // namespace kestrune::auth
