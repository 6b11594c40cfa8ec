#pragma once

#include "framework/core/application_handle.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::auth {

// One secret kept twice: as the keyring's credential of `account`, which is read first, and as
// the data file `file_name`. A change the keyring cannot take (it stays locked, or cannot be
// reached) must not be undone once it can: the file then has beside it a note that the
// credential is stale ("<file name>.stale", owner-only and empty), and before the credential
// is read again it is brought in line with the file (given its text, or deleted when there is
// no file). A credential that cannot be brought in line is never read. A secret too long for
// the keyring is not such a change: the credential keeps its value, as the store refuses it.
class KeptSecret {
public:
    KeptSecret(const aerie::ApplicationHandle& app, std::string_view account,
               std::string_view file_name);

    // The credential's text; none when it cannot be read or is stale.
    std::optional<std::string> credential() const;
    // The data file's text; none when there is no readable file.
    std::optional<std::string> file() const;

    void set(std::string_view secret) const;
    void clear() const;

private:
    bool bring_credential_in_line() const;

    std::string account_;
    std::optional<std::filesystem::path> file_;
    std::optional<std::filesystem::path> stale_note_;
};

} // namespace kestrune::auth
