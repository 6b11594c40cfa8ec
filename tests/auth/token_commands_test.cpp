/*
 * Tests the auth_set_tokens, auth_get_tokens and auth_clear_tokens commands through the test page,
 * against the fixture's keyring and data folder. Set writes one compact JSON record to both the
 * "auth_tokens" credential and tokens.json. Get prefers a credential that holds a usable record
 * and otherwise falls back to the file, and clear removes both copies. Later tests take one store
 * away at a time and check that the other still keeps the tokens. Others cover the keyring's
 * length limit and bad arguments.
 */
#include "store_fixture.hpp"

namespace {

using aerie::Json;
using kestrune::testing::ScopedEnv;
using kestrune::testing::StoreTest;
using kestrune::testing::TempDir;

// The records in the compact form that set writes: accessToken first, no spaces, and an absent
// refresh token written as null.
const std::string pair_a = R"({"accessToken":"a1","refreshToken":"r1"})";
const std::string pair_b = R"({"accessToken":"b2","refreshToken":null})";

using TokenCommands = StoreTest;

TEST_F(TokenCommands, SetWritesTheCompactTextToBothStoresOwnerOnly) {
    // A data folder made earlier with wider access is narrowed to its owner.
    std::filesystem::create_directories(data_dir());
    // The folder is widened first, so the test can see set narrow it to 0700.
    std::filesystem::permissions(data_dir(), std::filesystem::perms(0755));
    auto set = page_.call("auth_set_tokens", Json{{"accessToken", "b2"}});
    ASSERT_TRUE(set.ok) << set.error();
    EXPECT_EQ(set.value, true);
    // Only accessToken was passed, so the refresh token is stored as null and the file matches
    // pair_b byte for byte.
    EXPECT_EQ(read_file(data_file("tokens.json")), pair_b);
    EXPECT_EQ(credential("auth_tokens"), pair_b);
    EXPECT_EQ(mode_of(data_file("tokens.json")), 0600u);
    EXPECT_EQ(mode_of(data_dir()), 0700u);

    auto get = page_.call("auth_get_tokens");
    ASSERT_TRUE(get.ok);
    // The answer dumps to the same compact text that was stored.
    EXPECT_EQ(get.value.dump(), pair_b);

    ASSERT_TRUE(
        page_.call("auth_set_tokens", Json{{"accessToken", "a1"}, {"refreshToken", "r1"}}).ok);
    EXPECT_EQ(read_file(data_file("tokens.json")), pair_a);
    EXPECT_EQ(page_.call("auth_get_tokens").value.dump(), pair_a);
    // Replacing the file leaves nothing else in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_dir()), {}), 1);
}

TEST_F(TokenCommands, TheCredentialWinsWhenItHoldsARecordElseTheFileDecides) {
    struct Case {
        const char* what;
        std::optional<std::string> credential;
        bool raw_credential;
        std::optional<std::string> file;
        Json answer;
    };
    // An empty credential, one without accessToken, or one that is not UTF-8 falls through to the
    // file. The file may use snake_case aliases and extra members, which get drops. A file with a
    // byte-order mark or with bytes that are not UTF-8 is unusable as well, and then get answers
    // null.
    const Case cases[] = {
        {"nothing stored", std::nullopt, false, std::nullopt, nullptr},
        {"credential over file", pair_a, false, pair_b, Json::parse(pair_a)},
        {"credential only", pair_a, false, std::nullopt, Json::parse(pair_a)},
        {"empty credential", "", false, pair_b, Json::parse(pair_b)},
        {"credential not a record", R"({"refreshToken":"r"})", false, pair_b, Json::parse(pair_b)},
        {"credential not UTF-8", "{\xFF}", true, pair_b, Json::parse(pair_b)},
        {"file with aliases and an extra member", std::nullopt, false,
         R"({"access_token":"c3","refresh_token":"d4","expiresAt":1})",
         Json{{"accessToken", "c3"}, {"refreshToken", "d4"}}},
        {"file with a byte-order mark", std::nullopt, false, "\xEF\xBB\xBF" + pair_b, nullptr},
        {"file not UTF-8", std::nullopt, false, "{\"accessToken\":\"\xFF\"}", nullptr},
        {"both unusable", "x", false, "[]", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // place_copies clears both stores first, so each row sees only its own credential and
        // file.
        place_copies("auth_tokens", c.credential, "tokens.json", c.file, c.raw_credential);
        auto get = page_.call("auth_get_tokens");
        ASSERT_TRUE(get.ok);
        EXPECT_EQ(get.value, c.answer);
    }
}

TEST_F(TokenCommands, TooLongForTheKeyringGoesToTheFileAndTheOldCredentialStays) {
    set_credential("auth_tokens", pair_a);
    // 1,280 code units exactly fit, one more does not: the text adds 38 to the token.
    const std::string fits(1280 - 38, 'x'), too_long(1281 - 38, 'x');
    ASSERT_TRUE(page_.call("auth_set_tokens", Json{{"accessToken", fits}}).ok);
    EXPECT_EQ(page_.call("auth_get_tokens").value["accessToken"], fits);

    // The old credential is restored, so the second set can be seen leaving it alone.
    set_credential("auth_tokens", pair_a);
    auto set = page_.call("auth_set_tokens", Json{{"accessToken", too_long}});
    ASSERT_TRUE(set.ok);
    EXPECT_EQ(set.value, true);
    EXPECT_EQ(read_file(data_file("tokens.json")),
              R"({"accessToken":")" + too_long + R"(","refreshToken":null})");
    // The keyring refused the longer record, so its old copy stays and get still prefers it over
    // the newer file.
    EXPECT_EQ(credential("auth_tokens"), pair_a);
    EXPECT_EQ(page_.call("auth_get_tokens").value, Json::parse(pair_a));
}

TEST_F(TokenCommands, ClearRemovesBothCopiesAndAnswersTrueWhenNothingIsStored) {
    ASSERT_TRUE(page_.call("auth_set_tokens", Json{{"accessToken", "a1"}}).ok);
    // The second round clears with nothing stored and must still answer true.
    for (int round = 0; round < 2; ++round) {
        auto cleared = page_.call("auth_clear_tokens");
        ASSERT_TRUE(cleared.ok);
        EXPECT_EQ(cleared.value, true);
        EXPECT_EQ(credential("auth_tokens"), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(data_file("tokens.json")));
        EXPECT_EQ(page_.call("auth_get_tokens").value, nullptr);
    }
    // None of these commands sent an event to the page.
    EXPECT_TRUE(page_.events().events().empty());
}

TEST_F(TokenCommands, BadArgumentsAreRejectedAndStoreNothing) {
    auto no_access = page_.call("auth_set_tokens", Json::object());
    EXPECT_FALSE(no_access.ok);
    // A missing accessToken is refused with this exact message, naming the argument and the
    // command.
    EXPECT_EQ(no_access.error(), "invalid args `accessToken` for command `auth_set_tokens`: "
                                 "command auth_set_tokens missing required key accessToken");
    auto bad_refresh =
        page_.call("auth_set_tokens", Json{{"accessToken", "a"}, {"refreshToken", 5}});
    EXPECT_FALSE(bad_refresh.ok);
    EXPECT_NE(bad_refresh.error().find("invalid args `refreshToken`"), std::string::npos);
    EXPECT_EQ(credential("auth_tokens"), std::nullopt);
    // A refused call leaves no trace: there is no credential and not even a data folder.
    EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

TEST_F(TokenCommands, WithoutADataFolderTheCredentialAloneKeepsTheTokens) {
    // With XDG_DATA_HOME unset and HOME empty, there is no data folder to use.
    ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
    ScopedEnv empty_home("HOME", std::string());
    ASSERT_TRUE(page_.call("auth_set_tokens", Json{{"accessToken", "b2"}}).ok);
    EXPECT_EQ(credential("auth_tokens"), pair_b);
    EXPECT_EQ(page_.call("auth_get_tokens").value, Json::parse(pair_b));
    EXPECT_EQ(page_.call("auth_clear_tokens").value, true);
    EXPECT_EQ(page_.call("auth_get_tokens").value, nullptr);
}

TEST_F(TokenCommands, WithoutAKeyringTheFileKeepsTheTokens) {
    set_credential("auth_tokens", pair_a);
    TempDir runtime;
    {
        // The session bus address points at a socket path that does not exist, which cuts the
        // commands off from the keyring for this block only.
        ScopedEnv dead_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "gone").string());
        ASSERT_TRUE(page_.call("auth_set_tokens", Json{{"accessToken", "b2"}}).ok);
        EXPECT_EQ(read_file(data_file("tokens.json")), pair_b);
        EXPECT_EQ(page_.call("auth_get_tokens").value, Json::parse(pair_b));
        EXPECT_EQ(page_.call("auth_clear_tokens").value, true);
        EXPECT_FALSE(std::filesystem::exists(data_file("tokens.json")));
        EXPECT_EQ(page_.call("auth_get_tokens").value, nullptr);
    }
    // The keyring's copy was never reached, so it is as it was.
    EXPECT_EQ(credential("auth_tokens"), pair_a);
}

TEST_F(TokenCommands, UnusableDataFolderStillAnswersAndLeavesTheOtherCopyAlone) {
    // A file where the data folder should be: nothing can be written or deleted in it.
    write_file(data_dir(), "not a folder");
    // Set still answers true because the credential took the record.
    EXPECT_EQ(page_.call("auth_set_tokens", Json{{"accessToken", "b2"}}).value, true);
    EXPECT_EQ(credential("auth_tokens"), pair_b);
    EXPECT_EQ(page_.call("auth_get_tokens").value, Json::parse(pair_b));
    EXPECT_EQ(page_.call("auth_clear_tokens").value, true);
    EXPECT_EQ(credential("auth_tokens"), std::nullopt);
    // The file standing where the folder should be is left untouched by set and clear.
    EXPECT_EQ(read_file(data_dir()), "not a folder");
}

} // namespace
