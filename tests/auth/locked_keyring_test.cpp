#include "private_keyring.hpp"
#include "store_fixture.hpp"

#include <chrono>
#include <cstdlib>
#include <future>

namespace {

using aerie::Json;
using kestrune::testing::PrivateKeyring;
using kestrune::testing::StoreTest;

const std::string old_tokens = R"({"accessToken":"old","refreshToken":"old-refresh"})";
const std::string new_tokens = R"({"accessToken":"new","refreshToken":null})";

const std::string password = "correct horse battery";

// The store's tests with a keyring of their own, which they lock and unlock.
class LockedKeyring : public StoreTest {
protected:
    explicit LockedKeyring(PrivateKeyring::Prompts prompts = PrivateKeyring::Prompts::never)
        : prompts_(prompts) {}

    void SetUp() override {
        auto started = PrivateKeyring::start(home(), password, prompts_);
        ASSERT_TRUE(started) << started.error();
        keyring_ = std::move(*started);
        StoreTest::SetUp();
    }

    void TearDown() override {
        StoreTest::TearDown();
        keyring_.reset();
    }

    void lock() {
        auto locked = keyring_->lock();
        ASSERT_TRUE(locked) << locked.error();
        auto now = keyring_->locked();
        ASSERT_TRUE(now && *now) << "the keyring is locked";
    }

    void unlock() {
        auto unlocked = keyring_->unlock();
        ASSERT_TRUE(unlocked) << unlocked.error();
        auto now = keyring_->locked();
        ASSERT_TRUE(now && !*now) << "the keyring is unlocked";
    }

    const PrivateKeyring::Prompts prompts_;
    std::unique_ptr<PrivateKeyring> keyring_;
};

// A change made while the keyring stays locked (it cannot prompt here) is never undone by the
// credential it could not change, neither while it is locked nor once it is unlocked, also by
// a program started afresh: the change waits beside the file and reaches the credential before
// it is read again.
TEST_F(LockedKeyring, AChangeTheLockedKeyringCouldNotTakeIsNotUndoneOnceItIsUnlocked) {
    struct Case {
        const char* change;
        Json arguments;
        const char* account;
        const char* file;
        std::string old_secret;
        const char* get;
        Json answer;                           // of the get, locked and unlocked alike
        std::optional<std::string> credential; // once unlocked and read
    };
    const Case cases[] = {
        {"gateway_set_key",
         {{"key", "new"}},
         "gateway_key",
         "gateway_key.dat",
         "old",
         "gateway_get_key",
         "new",
         "new"},
        {"gateway_clear_key", Json::object(), "gateway_key", "gateway_key.dat", "old",
         "gateway_get_key", nullptr, std::nullopt},
        {"auth_set_tokens",
         {{"accessToken", "new"}},
         "auth_tokens",
         "tokens.json",
         old_tokens,
         "auth_get_tokens",
         Json::parse(new_tokens),
         new_tokens},
        {"auth_clear_tokens", Json::object(), "auth_tokens", "tokens.json", old_tokens,
         "auth_get_tokens", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        place_copies(c.account, c.old_secret, c.file, c.old_secret);
        lock();
        auto changed = page_.call(c.change, c.arguments);
        ASSERT_TRUE(changed.ok) << changed.error();
        EXPECT_EQ(changed.value, true);
        EXPECT_EQ(page_.call(c.get).value, c.answer) << "while locked";
        const auto stale_note = data_file(std::string(c.file) + ".stale");
        EXPECT_TRUE(std::filesystem::exists(stale_note)) << "the change waits";
        EXPECT_EQ(mode_of(stale_note), 0600u);

        unlock();
        EXPECT_EQ(credential(c.account), std::optional<std::string>(c.old_secret))
            << "the keyring could not take the change";
        EXPECT_EQ(page_.call(c.get).value, c.answer) << "once unlocked";
        EXPECT_EQ(credential(c.account), c.credential) << "the change has reached the keyring";
        EXPECT_FALSE(std::filesystem::exists(stale_note));
        EXPECT_EQ(page_.call(c.get).value, c.answer) << "read again";
    }
}

// A later change that the keyring takes makes the waiting one moot; one it refuses for good
// (too long) leaves the file to decide.
TEST_F(LockedKeyring, ALaterChangeTheKeyringTakesEndsTheWait) {
    place_copies("gateway_key", "old", "gateway_key.dat", "old");
    lock();
    ASSERT_TRUE(page_.call("gateway_clear_key").ok);
    unlock();
    ASSERT_TRUE(page_.call("gateway_set_key", Json{{"key", "newer"}}).ok);
    EXPECT_FALSE(std::filesystem::exists(data_file("gateway_key.dat.stale")));
    EXPECT_EQ(credential("gateway_key"), "newer");
    EXPECT_EQ(page_.call("gateway_get_key").value, "newer");

    lock();
    ASSERT_TRUE(page_.call("gateway_set_key", Json{{"key", "newest"}}).ok);
    unlock();
    const std::string too_long(1281, 'k');
    ASSERT_TRUE(page_.call("gateway_set_key", Json{{"key", too_long}}).ok);
    EXPECT_EQ(page_.call("gateway_get_key").value, too_long)
        << "the keyring's copy is still the stale one: the file decides";
    EXPECT_EQ(credential("gateway_key"), "newer");
}

// A keyring that can prompt shows its prompt on the display, as on the user's desktop.
class PromptingKeyring : public LockedKeyring {
protected:
    PromptingKeyring() : LockedKeyring(PrivateKeyring::Prompts::on_the_display) {}
};

// Answers the keyring's prompt as the user does: types the password into it and presses Enter.
bool answer_prompt() {
    const std::string command =
        "window=$(timeout 60 xdotool search --sync --onlyvisible --class gcr-prompter | head -1)"
        " && [ -n \"$window\" ] && xdotool windowfocus --sync \"$window\""
        " && xdotool type --delay 20 '" +
        password + "' && xdotool key Return";
    return std::system(command.c_str()) == 0;
}

TEST_F(PromptingKeyring, AChangeAsksTheLockedKeyringToUnlockAndGoesStraightToItOnceAnswered) {
    const struct {
        const char* change;
        Json arguments;
        std::optional<std::string> credential;
    } cases[] = {
        {"gateway_set_key", {{"key", "new"}}, "new"},
        {"gateway_clear_key", Json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        place_copies("gateway_key", "old", "gateway_key.dat", "old");
        lock();
        auto changed = page_.call_async(c.change, c.arguments);
        ASSERT_TRUE(answer_prompt()) << "the keyring showed no prompt";
        ASSERT_EQ(changed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(changed.get().value, true);
        auto now = keyring_->locked();
        EXPECT_TRUE(now && !*now) << "the user's answer unlocked the keyring";
        EXPECT_EQ(credential("gateway_key"), c.credential);
        EXPECT_FALSE(std::filesystem::exists(data_file("gateway_key.dat.stale")));
    }
}

} // namespace
