#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kestrune::platform {

// Every credential of the application lives under this service.
inline constexpr std::string_view credential_service = "com.kestrune.app";

// The longest secret the store accepts, in UTF-16 code units.
inline constexpr std::size_t credential_secret_limit = 1280;

// Why a credential operation failed.
struct CredentialError {
    struct NoEntry {};
    // No keyring can be reached, or it is locked.
    struct NoStorageAccess {
        std::string reason;
    };
    struct PlatformFailure {
        int code = 0;
        std::string message;
    };
    // The stored secret is not valid UTF-8; `bytes` is what the keyring holds.
    struct BadEncoding {
        std::string bytes;
    };
    struct TooLong {
        std::string attribute;
        std::size_t limit = 0;
    };
    struct Invalid {
        std::string attribute;
        std::string reason;
    };

    std::variant<NoEntry, NoStorageAccess, PlatformFailure, BadEncoding, TooLong, Invalid> detail;

    template <class Kind> bool is() const { return std::holds_alternative<Kind>(detail); }
    std::string text() const;
};

template <class T> class [[nodiscard]] CredentialResult {
public:
    CredentialResult(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
    CredentialResult(CredentialError failure)
        : outcome_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return outcome_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(outcome_); }
    T&& value() && { return std::get<0>(std::move(outcome_)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    const CredentialError& error() const { return std::get<1>(outcome_); }

private:
    std::variant<T, CredentialError> outcome_;
};

struct CredentialDone {};
using CredentialStatus = CredentialResult<CredentialDone>;

// One secret in the user's keyring (the Secret Service on the session bus), named by the
// application's service and an account. Operations block the calling thread; when no keyring
// answers they fail within a few seconds, at once when there is no session bus. Reading never
// asks the user anything; storing and deleting ask the keyring to unlock when it is locked (its
// prompt, for which the user has a couple of minutes) and fail with no storage access when it
// stays locked.
class CredentialEntry {
public:
    // Validates the account; touches no keyring.
    static CredentialResult<CredentialEntry> create(std::string account);

    const std::string& account() const { return account_; }

    // Stores `secret` as UTF-8 text, replacing the entry's earlier secret. A secret of more
    // than `credential_secret_limit` UTF-16 code units is refused before the keyring is asked.
    CredentialStatus set_secret(std::string_view secret) const;
    CredentialResult<std::string> get_secret() const;
    CredentialStatus delete_secret() const;

private:
    explicit CredentialEntry(std::string account) : account_(std::move(account)) {}

    std::string account_;
};

// The number of UTF-16 code units of the UTF-8 `text`: two for each character outside the
// Basic Multilingual Plane, one for every other.
std::size_t utf16_length(std::string_view text);

} // namespace kestrune::platform
