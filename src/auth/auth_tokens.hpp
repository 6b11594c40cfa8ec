#pragma once

#include "framework/core/json.hpp"
#include "framework/core/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::auth {

// The sign-in tokens the page hands over.
struct AuthTokens {
    std::string access_token;
    std::optional<std::string> refresh_token;

    bool operator==(const AuthTokens&) const = default;
};

// Reads the stored text of the tokens: an object with `accessToken` (or `access_token`), a
// string, and optionally `refreshToken` (or `refresh_token`), a string or null, other members
// ignored and no field given twice; or an array of exactly those two values.
aerie::Result<AuthTokens> read_auth_tokens(std::string_view text);

// The record in its declared member order, `refreshToken` null when there is none.
aerie::OrderedJson auth_tokens_json(const AuthTokens& tokens);
// The compact text of `auth_tokens_json`, as the keyring and the data file keep it.
std::string write_auth_tokens(const AuthTokens& tokens);

} // namespace kestrune::auth
