/*
 * Checks the keyring-backed credential entries through the StoreTest fixture. Secrets are stored
 * and read per account, and each error kind is checked: missing entries, over-long secrets, stored
 * bytes that are not UTF-8, and an empty account name. With no reachable session bus, every
 * operation must fail with NoStorageAccess and leave the stored secret alone.
 */
#include "store_fixture.hpp"

namespace {

using kestrune::platform::CredentialEntry;
using kestrune::platform::CredentialError;
using kestrune::testing::ScopedEnv;
using kestrune::testing::StoreTest;
using kestrune::testing::TempDir;

// Concatenates piece the given number of times; zero times gives an empty string.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

using CredentialStore = StoreTest;

TEST_F(CredentialStore, SecretsRoundTripPerAccountAndDeleteRemovesThem) {
    set_credential("auth_tokens", "first");
    set_credential("auth_tokens", "second \xE2\x82\xAC\n");
    // An empty secret is stored and read back as empty, not as missing.
    set_credential("gateway_key", "");
    EXPECT_EQ(credential("auth_tokens"), "second \xE2\x82\xAC\n");
    EXPECT_EQ(credential("gateway_key"), "");

    ASSERT_TRUE(entry("auth_tokens").delete_secret().ok());
    auto gone = entry("auth_tokens").get_secret();
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(gone.error().is<CredentialError::NoEntry>());
    // Deleting what is already gone fails with NoEntry rather than succeeding.
    auto again = entry("auth_tokens").delete_secret();
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().is<CredentialError::NoEntry>());
    EXPECT_EQ(credential("gateway_key"), "");
}

TEST_F(CredentialStore, LimitCountsUtf16CodeUnitsAndARefusedSecretKeepsTheOldOne) {
    struct Case {
        const char* what;
        std::string secret;
        bool accepted;
    };
    const std::string astral = "\xF0\x9F\x98\x80"; // two code units
    const std::string bmp = "\xE2\x82\xAC";        // one code unit in three bytes
    // The limit is 1280 UTF-16 code units. 640 four-byte characters are exactly 1280 units and
    // pass, while one more ASCII byte makes 1281 and fails. 1280 three-byte characters pass at
    // 3840 bytes, so bytes are not what is counted.
    const Case cases[] = {
        {"1280 ASCII", std::string(1280, 'a'), true},
        {"1281 ASCII", std::string(1281, 'a'), false},
        {"640 astral", repeated(astral, 640), true},
        {"640 astral and one more unit", repeated(astral, 640) + "a", false},
        {"1280 three-byte characters", repeated(bmp, 1280), true},
        {"1281 three-byte characters", repeated(bmp, 1281), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset each round, so a refused secret can be seen to leave "before" in place.
        set_credential("gateway_key", "before");
        auto stored = entry("gateway_key").set_secret(c.secret);
        EXPECT_EQ(stored.ok(), c.accepted);
        if (!stored.ok()) {
            EXPECT_TRUE(stored.error().is<CredentialError::TooLong>());
        }
        EXPECT_EQ(credential("gateway_key"), c.accepted ? c.secret : "before");
    }
}

TEST_F(CredentialStore, StoredBytesThatAreNotUtf8ReadAsBadEncoding) {
    set_raw_credential("auth_tokens", "ok\xFF\xFE");
    auto read = entry("auth_tokens").get_secret();
    ASSERT_FALSE(read.ok());
    ASSERT_TRUE(read.error().is<CredentialError::BadEncoding>());
    // The error carries the raw stored bytes.
    EXPECT_EQ(std::get<CredentialError::BadEncoding>(read.error().detail).bytes, "ok\xFF\xFE");
}

TEST_F(CredentialStore, EmptyAccountIsRefusedWithoutTheKeyring) {
    auto made = CredentialEntry::create("");
    ASSERT_FALSE(made.ok());
    EXPECT_TRUE(made.error().is<CredentialError::Invalid>());
}

TEST_F(CredentialStore, WithoutAReachableBusEveryOperationFailsWithNoStorageAccess) {
    set_credential("gateway_key", "kept");
    TempDir runtime;
    struct Case {
        const char* what;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"a bus address whose socket is gone",
         "unix:path=" + (runtime / "no-such-socket").string()},
        {"no bus address and no bus in the runtime folder", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With no bus address, the runtime folder is the fresh one, which has no bus in it.
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
        auto key = entry("gateway_key");
        auto no_access = [](const auto& outcome) {
            return !outcome.ok() && outcome.error().template is<CredentialError::NoStorageAccess>();
        };
        EXPECT_TRUE(no_access(key.set_secret("changed")));
        EXPECT_TRUE(no_access(key.get_secret()));
        EXPECT_TRUE(no_access(key.delete_secret()));
    }
    // Runs after each case's ScopedEnv objects are gone; the refused set must not have touched the
    // stored secret.
    EXPECT_EQ(credential("gateway_key"), "kept");
}

} // namespace
