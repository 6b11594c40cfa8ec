/*
 * Checks the gateway commands as the page calls them, through the StoreTest fixture. The key
 * commands keep the key both in the keyring entry "gateway_key" and in the file gateway_key.dat.
 * They answer the keyring copy first and the trimmed file second, and send gateway:key-changed on
 * each set or clear. The port commands store bare digits in gateway_port.json and fall back to
 * 8650, while a numeric port in the agent gateway settings under HOME overrides the stored one.
 */
#include "store_fixture.hpp"

#include <unistd.h>

namespace {

using aerie::Json;
using kestrune::testing::ScopedEnv;
using kestrune::testing::StoreTest;
using kestrune::testing::TempDir;

const char* const key_changed = "gateway:key-changed";

using GatewayKeyCommands = StoreTest;

TEST_F(GatewayKeyCommands, SetStoresTheKeyAsGivenAndTellsThePage) {
    // The key is stored byte for byte, spaces and line break included, and an empty key counts as
    // a key.
    for (const std::string key : {"k3y with spaces \n", ""}) {
        page_.events().clear();
        auto set = page_.call("gateway_set_key", Json{{"key", key}});
        ASSERT_TRUE(set.ok) << set.error();
        EXPECT_EQ(set.value, true);
        EXPECT_EQ(credential("gateway_key"), key);
        EXPECT_EQ(read_file(data_file("gateway_key.dat")), key);
        // Only the owner can read the key file, and only the owner can enter its folder.
        EXPECT_EQ(mode_of(data_file("gateway_key.dat")), 0600u);
        EXPECT_EQ(mode_of(data_dir()), 0700u);
        // The event is sent before the answer.
        auto events = page_.events().events_named(key_changed);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].payload, nullptr);
        EXPECT_EQ(page_.call("gateway_get_key").value, key);
    }
}

TEST_F(GatewayKeyCommands, CredentialIsAnsweredAsStoredAndTheFileTrimmed) {
    struct Case {
        const char* what;
        std::optional<std::string> credential;
        std::optional<std::string> file;
        Json answer;
    };
    // The keyring copy wins whenever it exists, even when empty, and keeps its line break. The
    // file copy is trimmed of white space at both ends, including the multi-byte character at the
    // end of the fourth case, but keeps a leading byte-order mark. A file that is not UTF-8
    // answers null.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, nullptr},
        {"credential keeps its line break", "key\n", "other", "key\n"},
        {"empty credential wins over the file", "", "other", ""},
        {"file trimmed", std::nullopt, " \tkey\r\n\xE2\x80\x83", "key"},
        {"file of white space only", std::nullopt, " \n ", ""},
        {"file keeps a byte-order mark", std::nullopt, "\xEF\xBB\xBFkey\n", "\xEF\xBB\xBFkey"},
        {"file not UTF-8", std::nullopt, "key\xFF", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        place_copies("gateway_key", c.credential, "gateway_key.dat", c.file);
        auto get = page_.call("gateway_get_key");
        ASSERT_TRUE(get.ok);
        EXPECT_EQ(get.value, c.answer);
    }
}

TEST_F(GatewayKeyCommands, KeyTooLongForTheKeyringReachesOnlyTheFile) {
    set_credential("gateway_key", "old");
    // 1281 units is past the keyring limit, so only the file gets the new key while the keyring
    // keeps "old". The get answers "old" because the keyring copy wins.
    std::string key(1281, 'k');
    EXPECT_EQ(page_.call("gateway_set_key", Json{{"key", key}}).value, true);
    EXPECT_EQ(read_file(data_file("gateway_key.dat")), key);
    EXPECT_EQ(credential("gateway_key"), "old");
    EXPECT_EQ(page_.call("gateway_get_key").value, "old");
    EXPECT_EQ(page_.events().events_named(key_changed).size(), 1u);
}

TEST_F(GatewayKeyCommands, ClearRemovesBothCopiesAndAlwaysTellsThePage) {
    ASSERT_TRUE(page_.call("gateway_set_key", Json{{"key", "k"}}).ok);
    for (int round = 1; round <= 2; ++round) {
        EXPECT_EQ(page_.call("gateway_clear_key").value, true);
        EXPECT_EQ(credential("gateway_key"), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(data_file("gateway_key.dat")));
        EXPECT_EQ(page_.call("gateway_get_key").value, nullptr);
        // One event comes from the first set plus one per clear, so the count is 2 after the first
        // round and 3 after the second, even though the second clear finds nothing.
        EXPECT_EQ(page_.events().events_named(key_changed).size(), 1u + round);
    }
}

TEST_F(GatewayKeyCommands, WithoutAKeyringTheFileKeepsTheKeyAndTheEventIsSent) {
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    TempDir runtime;
    ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
    EXPECT_EQ(page_.call("gateway_set_key", Json{{"key", "k\n"}}).value, true);
    // Only the file holds the key, so the answer is trimmed: "k\n" comes back as "k".
    EXPECT_EQ(page_.call("gateway_get_key").value, "k");
    EXPECT_EQ(page_.call("gateway_clear_key").value, true);
    EXPECT_EQ(page_.call("gateway_get_key").value, nullptr);
    // One event for the set and one for the clear.
    EXPECT_EQ(page_.events().events_named(key_changed).size(), 2u);
}

TEST_F(GatewayKeyCommands, MissingKeyIsRejectedWithoutAnEvent) {
    auto set = page_.call("gateway_set_key", Json{{"key", nullptr}});
    EXPECT_FALSE(set.ok);
    EXPECT_NE(set.error().find("invalid args `key` for command `gateway_set_key`"),
              std::string::npos);
    EXPECT_TRUE(page_.events().events().empty());
    // A rejected call creates no data folder.
    EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

class GatewayPortCommands : public StoreTest {
protected:
    // The settings file under HOME that overrides the stored port.
    std::filesystem::path agent_settings() const { return home() / ".kestrune/agent_gateway.json"; }
    Json port() { return page_.call("gateway_get_port").value; }
};

TEST_F(GatewayPortCommands, SetWritesBareDigitsAndGetReadsThemBack) {
    // 8650 is the answer when nothing is stored.
    EXPECT_EQ(port(), 8650);
    for (int value : {0, 7, 8650, 65535}) {
        auto set = page_.call("gateway_set_port", Json{{"port", value}});
        ASSERT_TRUE(set.ok) << set.error();
        EXPECT_EQ(set.value, true);
        EXPECT_EQ(read_file(data_file("gateway_port.json")), std::to_string(value));
        EXPECT_EQ(port(), value);
    }
}

TEST_F(GatewayPortCommands, StoredTextThatIsNotAPortGivesTheDefault) {
    // Surrounding white space, a plus sign and leading zeros are accepted, and 0 is a valid port.
    // Values past 65535, negatives, trailing text and empty text give 8650.
    const std::pair<std::string, int> cases[] = {
        {" 9000\n", 9000}, {"+9000", 9000}, {"09000", 9000}, {"0", 0},
        {"65536", 8650},   {"-1", 8650},    {"9000a", 8650}, {"", 8650},
    };
    for (const auto& [text, expected] : cases) {
        write_file(data_file("gateway_port.json"), text);
        EXPECT_EQ(port(), expected) << text;
    }
}

TEST_F(GatewayPortCommands, BadPortArgumentsAreRejectedAndWriteNothing) {
    // Rejected: out of range values, a string of digits, a fraction and null.
    for (const Json& bad : {Json(65536), Json(-1), Json("8650"), Json(86.5), Json(nullptr)}) {
        auto set = page_.call("gateway_set_port", Json{{"port", bad}});
        EXPECT_FALSE(set.ok) << bad;
        EXPECT_NE(set.error().find("invalid args `port` for command `gateway_set_port`"),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(data_dir()));
}

TEST_F(GatewayPortCommands, AgentGatewaySettingsUnderHomeWinWhenTheyDeclareAPort) {
    ASSERT_TRUE(page_.call("gateway_set_port", Json{{"port", 9000}}).ok);
    write_file(agent_settings(), R"({"port":9100})");
    EXPECT_EQ(port(), 9100);
    ASSERT_TRUE(page_.call("gateway_set_port", Json{{"port", 9200}}).ok);
    // While the settings declare a number, a set still succeeds, but the get keeps answering 9100
    // and the settings file is left unchanged.
    EXPECT_EQ(port(), 9100);
    EXPECT_EQ(read_file(agent_settings()), R"({"port":9100})");

    write_file(agent_settings(), R"({"port":"9100"})");
    // A port given as a string is ignored, so the stored 9200 is answered.
    EXPECT_EQ(port(), 9200);
    write_file(agent_settings(), R"({"port":73186})");
    // 7650 is 73186 − 65536, the value reduced to 16 bits; the settings still win over the stored
    // port here.
    EXPECT_EQ(port(), 7650);
    {
        // With HOME unset the settings are not found, and the stored 9200 is answered.
        ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_EQ(port(), 9200);
    }
    {
        // A HOME holding a byte that is not UTF-8 is likewise not used.
        ScopedEnv invalid_home("HOME", home().string() + "/\xFF/..");
        EXPECT_EQ(port(), 9200);
    }
}

TEST_F(GatewayPortCommands, EmptyHomeLooksForTheSettingsUnderTheCurrentFolder) {
    TempDir work;
    write_file(work / ".kestrune/agent_gateway.json", R"({"port":9300})");
    // An empty HOME makes the settings path relative, so it is looked for under the current
    // folder.
    ScopedEnv empty_home("HOME", std::string());
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    // The answer is taken and the folder put back before the check, so the process does not stay
    // in the temporary folder.
    Json answer = port();
    std::filesystem::current_path(previous);
    EXPECT_EQ(answer, 9300);
}

} // namespace
