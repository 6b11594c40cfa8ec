/*
 * Keeps one secret in both the keyring and an owner-only data file, plus an empty stale note whose
 * presence means the keyring lags behind the file. set and clear change the keyring first. If that
 * fails for a reason that may pass, they write the note, then change the file, and remove the note
 * only after the keyring succeeded. Before reading the credential, credential() calls
 * bring_credential_in_line, which pushes the file's text, or its absence, to the keyring while the
 * note exists.
 */
#include "auth/kept_secret.hpp"

#include "auth/data_files.hpp"
#include "platform/credential_store.hpp"

#include <system_error>

namespace kestrune::auth {
namespace {

using platform::CredentialError;

// Whether a failed change leaves the credential as it was, as the store refuses it for good.
bool refused_for_good(const CredentialError& failure) {
    // These failures will not change on a retry, so no note is written. The file takes the new
    // secret while the keyring keeps its old value.
    return failure.is<CredentialError::TooLong>() || failure.is<CredentialError::Invalid>();
}

} // namespace

KeptSecret::KeptSecret(const aerie::ApplicationHandle& app, std::string_view account,
                       std::string_view file_name)
    : account_(account), file_(app_data_file_path(app, file_name)),
      stale_note_(app_data_file_path(app, std::string(file_name) + ".stale")) {}

std::optional<std::string> KeptSecret::file() const {
    return read_data_file(file_);
}

std::optional<std::string> KeptSecret::credential() const {
    // When the credential cannot be brought in line, none is returned, and callers fall back to
    // the file.
    if (!bring_credential_in_line())
        return std::nullopt;
    auto entry = platform::CredentialEntry::create(account_);
    if (!entry)
        return std::nullopt;
    auto secret = entry->get_secret();
    if (!secret)
        return std::nullopt;
    return std::move(secret).value();
}

// Carries a change the keyring could not take over to it; false while the credential stays
// stale.
bool KeptSecret::bring_credential_in_line() const {
    std::error_code failed;
    // A missing note path, or an existence check that errors, counts as no note, and the
    // credential is read as it is.
    if (!stale_note_ || !std::filesystem::exists(*stale_note_, failed))
        return true;
    auto entry = platform::CredentialEntry::create(account_);
    if (!entry)
        return false;
    const std::optional<std::string> text = file();
    const platform::CredentialStatus done =
        text ? entry->set_secret(*text) : entry->delete_secret();
    // When there is no file, a credential that is already absent (NoEntry) counts as deleted.
    if (!done && !(!text && done.error().is<CredentialError::NoEntry>()))
        return false;
    delete_data_file(stale_note_);
    return true;
}

void KeptSecret::set(std::string_view secret) const {
    auto entry = platform::CredentialEntry::create(account_);
    const platform::CredentialStatus stored =
        entry ? entry->set_secret(secret) : platform::CredentialStatus(entry.error());
    // The note goes first: a file written without it would let the old credential win.
    if (!stored && !refused_for_good(stored.error()))
        write_data_file(stale_note_, "", FileAccess::owner_only);
    write_data_file(file_, secret, FileAccess::owner_only);
    // A successful set removes any note left by an earlier failure.
    if (stored)
        delete_data_file(stale_note_);
}

void KeptSecret::clear() const {
    auto entry = platform::CredentialEntry::create(account_);
    const platform::CredentialStatus deleted =
        entry ? entry->delete_secret() : platform::CredentialStatus(entry.error());
    // NoEntry means there is nothing to delete, so it counts as cleared.
    const bool gone = deleted || deleted.error().is<CredentialError::NoEntry>();
    if (!gone)
        write_data_file(stale_note_, "", FileAccess::owner_only);
    delete_data_file(file_);
    if (gone)
        delete_data_file(stale_note_);
}

} // namespace kestrune::auth
