/*
 * Implements the StoreTest helpers that reach the application's two keyring credentials,
 * "auth_tokens" and "gateway_key", and the files in the test's data folder. SetUp and TearDown
 * delete both credentials, so each test starts and ends without them. entry builds a
 * CredentialEntry for an account, and the other helpers read, write or remove through it.
 * place_copies combines them to lay out one exact state of a credential and its file before a test
 * acts. set_raw_credential calls libsecret directly, so tests can store unchecked bytes.
 */
#include "store_fixture.hpp"

#include "platform/credential_schema.hpp"

#include <fstream>
#include <sys/stat.h>

namespace kestrune::testing {

// A missing entry counts as success here. SetUp fails only when the delete itself fails, which
// means the test keyring cannot be used.
void StoreTest::SetUp() {
    for (const char* account : {"auth_tokens", "gateway_key"}) {
        auto deleted = entry(account).delete_secret();
        ASSERT_TRUE(deleted.ok() || deleted.error().is<platform::CredentialError::NoEntry>())
            << "the test keyring is not usable: " << deleted.error().text();
    }
}

// Results are ignored, so cleanup never fails a test.
void StoreTest::TearDown() {
    for (const char* account : {"auth_tokens", "gateway_key"})
        (void)entry(account).delete_secret();
}

platform::CredentialEntry StoreTest::entry(const std::string& account) {
    auto made = platform::CredentialEntry::create(account);
    EXPECT_TRUE(made.ok());
    return *made;
}

void StoreTest::set_credential(const std::string& account, const std::string& secret) {
    auto stored = entry(account).set_secret(secret);
    ASSERT_TRUE(stored.ok()) << stored.error().text();
}

void StoreTest::set_raw_credential(const std::string& account, const std::string& bytes) {
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                          "application/octet-stream");
    GError* error = nullptr;
    // Stores under the schema from platform::credential_schema, with service and account
    // attributes, so that tests can read the value back through entry(account). The content type
    // is octet-stream and the label is "test".
    gboolean stored = secret_password_store_binary_sync(
        platform::credential_schema(), SECRET_COLLECTION_DEFAULT, "test", value, nullptr, &error,
        "service", "com.kestrune.app", "account", account.c_str(), nullptr);
    // The value is released right after the store call. The error is freed only after its message
    // has been used in the expectation.
    secret_value_unref(value);
    EXPECT_TRUE(stored) << (error ? error->message : "");
    if (error)
        g_error_free(error);
}

// An error other than NoEntry fails the test, but the method still returns nullopt, so callers
// compare against absence either way.
std::optional<std::string> StoreTest::credential(const std::string& account) {
    auto secret = entry(account).get_secret();
    if (!secret.ok()) {
        EXPECT_TRUE(secret.error().is<platform::CredentialError::NoEntry>())
            << secret.error().text();
        return std::nullopt;
    }
    return *secret;
}

// Both copies are deleted first, so nothing carries over from an earlier row of a looped test.
// Each copy is then created only when one is given, and raw chooses set_raw_credential over
// set_credential.
void StoreTest::place_copies(const std::string& account,
                             const std::optional<std::string>& credential,
                             const std::string& file_name, const std::optional<std::string>& file,
                             bool raw) const {
    (void)entry(account).delete_secret();
    std::filesystem::remove(data_file(file_name));
    if (credential && raw)
        set_raw_credential(account, *credential);
    else if (credential)
        set_credential(account, *credential);
    if (file)
        write_file(data_file(file_name), *file);
}

// Missing parent folders are created first. The stream is a temporary, so it is flushed and closed
// at the end of the statement.
void StoreTest::write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string StoreTest::read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    // Reads the whole file byte for byte. A file that cannot be opened gives an empty string after
    // the failed expectation.
    return {std::istreambuf_iterator<char>(in), {}};
}

unsigned StoreTest::mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so an
    // owner-only regular file compares equal to 0600.
    return info.st_mode & 07777;
}

} // namespace kestrune::testing
