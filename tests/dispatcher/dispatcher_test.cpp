/*
 * Checks how the program's dispatcher routes commands, called through a TestPage. Every name in
 * command_names must reach a handler. Names must match exactly, and argument errors come from the
 * first failing key and are answered at once, before any task runs. The last test installs its own
 * invoke handler to show that dispatch returns without waiting for a command to finish.
 */
#include "lib/dispatcher.hpp"
#include "test_page.hpp"

#include <gtest/gtest.h>

namespace {

using kestrune::testing::TestPage;

TEST(Dispatcher, ServesExactlyItsThirtyOneNames) {
    TestPage page;
    for (auto name : kestrune::command_names) {
        // An empty array may fail argument reading, but the answer must not be "not found"; that
        // is the only check.
        auto answer = page.call(std::string(name), aerie::Json::array());
        EXPECT_NE(answer.error(), "Command " + std::string(name) + " not found") << name;
    }
}

TEST(Dispatcher, NameComparisonIsExact) {
    TestPage page;
    // Case, surrounding spaces and prefixes all fail, and the message repeats the name as sent.
    for (std::string name :
         {"FS_READ_DIR", "fs_read_dir ", " fs_read_dir", "fs_read", "Fs_read_dir"})
        EXPECT_EQ(page.call(name).error(), "Command " + name + " not found");
}

TEST(Dispatcher, CommandsWithoutArgumentsIgnoreThePayload) {
    TestPage page;
    for (std::string name : {"installer_get_diagnostics", "ports_list"}) {
        auto with_bytes = page.call(name, aerie::Bytes{0xff, 0x00});
        auto with_object = page.call(name, aerie::Json{{"anything", 1}});
        // Only the ok flag and the value's type are compared, since the values themselves may
        // change between calls.
        EXPECT_EQ(with_bytes.ok, with_object.ok) << name;
        EXPECT_EQ(with_bytes.value.type(), with_object.value.type()) << name;
    }
}

TEST(Dispatcher, FirstFailingArgumentEndsTheCall) {
    TestPage page;
    // Keys are read in order and the first failure ends the call: srcPath is reported even when
    // destPath is present and valid.
    EXPECT_EQ(page.call("fs_move_item", aerie::Json::object()).error(),
              "invalid args `srcPath` for command `fs_move_item`: command fs_move_item missing "
              "required key srcPath");
    EXPECT_EQ(page.call("fs_move_item", aerie::Json{{"destPath", "/x"}, {"srcPath", 1}}).error(),
              "invalid args `srcPath` for command `fs_move_item`: invalid type: integer `1`, "
              "expected a string");
    EXPECT_EQ(page.call("fs_read_dir", aerie::Json::array()).error(),
              "invalid args `dirPath` for command `fs_read_dir`: command fs_read_dir missing "
              "required key dirPath");
    // A bytes payload is not parsed as JSON, even when its bytes are "{}".
    EXPECT_EQ(page.call("fs_read_dir", aerie::Bytes{'{', '}'}).error(),
              "invalid args `dirPath` for command `fs_read_dir`: command fs_read_dir expected a "
              "value for key dirPath but the IPC call used a bytes payload");
}

// Arguments are read as the call is received: a refused one is answered at once, before any
// task, so even a pool that takes no more tasks answers with the argument's error.
TEST(Dispatcher, BadArgumentsAreRefusedWithoutATask) {
    TestPage page;
    // After shutdown the pool takes no tasks, so a ready answer proves the error was made while
    // the call was received.
    page.app().shutdown();
    const std::vector<std::pair<std::string, std::string>> first_keys{
        {"fs_read_dir", "dirPath"},
        {"fs_read_file", "filePath"},
        {"fs_write_file", "filePath"},
        {"fs_create_dir", "dirPath"},
        {"fs_delete_item", "targetPath"},
        {"fs_move_item", "srcPath"},
        {"fs_watch_vault", "targetPath"},
        {"fs_unwatch_vault", "targetPath"},
        {"fs_search_vault_files", "vaultPath"},
        {"terminal_create_session", "cwd"},
        {"terminal_kill_session", "sessionId"},
        {"terminal_rename_session", "sessionId"},
        {"terminal_resize", "sessionId"},
        {"kragent_run_request", "data"},
        {"kragent_abort_run", "chatId"},
        {"auth_set_tokens", "accessToken"},
        {"gateway_set_key", "key"},
        {"gateway_set_port", "port"},
        {"installer_check_command", "command"},
        {"installer_run_install", "command"},
        {"installer_write_log", "line"},
        {"ports_stop", "pid"},
        {"ports_open_external", "url"},
    };
    for (const auto& [name, key] : first_keys) {
        // An array is the wrong type for each listed first key, whatever type that key expects, so
        // every call fails on that key.
        auto answer = page.call_async(name, aerie::Json{{key, aerie::Json::array()}});
        // A wait of zero seconds demands an answer that is already there, with no waiting at all.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << name;
        EXPECT_TRUE(answer.get().error().starts_with("invalid args `" + key + "` for command `" +
                                                     name + "`: "))
            << name;
    }
}

TEST(Dispatcher, KeysACommandDoesNotReadAreIgnored) {
    kestrune::testing::TempDir dir;
    TestPage page;
    // Only dirPath is read; "unused" and "dirpath", which differs only in case, are ignored.
    auto answer = page.call(
        "fs_create_dir",
        aerie::Json{{"dirPath", (dir / "new").string()}, {"unused", {1, 2}}, {"dirpath", 5}});
    EXPECT_TRUE(answer.ok) << answer.value;
}

TEST(Dispatcher, DispatchNeverWaitsForTheCommand) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TestPage page([&](aerie::Builder& b) {
        // Each call is answered from a task on the app's pool, and the handler returns true at
        // once without waiting for it.
        b.invoke_handler([released](aerie::CommandInvocation call) {
            call.message.webview.app.tasks().spawn([call, released] {
                if (call.message.command == "slow")
                    released.wait();
                call.resolver.resolve(aerie::InvokeAnswer::success(aerie::Json(true)));
            });
            return true;
        });
    });
    std::vector<std::future<kestrune::testing::Answer>> slow;
    // The 32 "slow" tasks each block on released.
    for (int i = 0; i < 32; ++i)
        slow.push_back(page.call_async("slow"));
    // "quick" must still be answered within 5 s while they wait.
    EXPECT_TRUE(page.call("quick", aerie::Json::object(), std::chrono::seconds(5)).ok);
    // Releasing after the quick call lets every slow task resolve, and each must succeed.
    release.set_value();
    for (auto& s : slow)
        EXPECT_TRUE(s.get().ok);
}

} // namespace
