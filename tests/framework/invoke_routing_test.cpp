/*
 * Checks how an invoked command is routed and answered. Framework commands named
 * plugin:name|command pass the access list before their plugin is looked up, unserved names are
 * not found, and a call dropped unanswered or whose handler throws still gets an error answer.
 * EchoPlugin answers with the command part of the name, and ThrowingPlugin throws either on the
 * calling thread or inside a spawned task. A second group checks that InvokeAnswer writes strings
 * exactly as the JSON library's dump does with invalid bytes replaced, and that text answers keep
 * their plain text.
 */
#include "framework/core/command_results.hpp"
#include "test_page.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using kestrune::testing::TestPage;

class EchoPlugin final : public aerie::Plugin {
public:
    std::string_view name() const override { return "echo"; }
    // Gets only the part after the bar, so a call to plugin:echo|allowed answers "allowed".
    void invoke(std::string_view command, aerie::CommandInvocation call) override {
        aerie::respond_to_invoke(call.resolver,
                                 aerie::InvokeAnswer::success(aerie::Json(std::string(command))));
    }
};

// Adds each given command name to the access list of the page's default context.
aerie::ApplicationContext context_allowing(std::initializer_list<const char*> commands) {
    auto context = TestPage::default_context();
    for (const char* c : commands)
        context.access.allow(c);
    return context;
}

TEST(InvokeRouting, FrameworkCommandsPassTheAccessCheckBeforeTheirPlugin) {
    TestPage page([](aerie::Builder& b) { b.plugin(std::make_unique<EchoPlugin>()); },
                  context_allowing({"plugin:echo|allowed", "plugin:missing|thing"}));
    EXPECT_EQ(page.call("plugin:echo|allowed").value, "allowed");
    // The plugin exists, but the name is not on the list, so the call is refused before the plugin
    // is reached.
    EXPECT_EQ(page.call("plugin:echo|other").error(),
              "Command plugin:echo|other not allowed by ACL");
    // This name is allowed, so the failure comes from the plugin lookup, which shows the access
    // check runs first.
    EXPECT_EQ(page.call("plugin:missing|thing").error(), "plugin missing not found");
}

TEST(InvokeRouting, UnservedApplicationCommandIsNotFound) {
    TestPage page([](aerie::Builder&) {});
    EXPECT_EQ(page.call("anything").error(), "Command anything not found");
    // An empty name gets the same message, leaving two spaces between the words.
    EXPECT_EQ(page.call("").error(), "Command  not found");
}

TEST(InvokeRouting, DroppedCallIsStillAnswered) {
    TestPage page(
        [](aerie::Builder& b) { b.invoke_handler([](aerie::CommandInvocation) { return true; }); });
    auto answer = page.call("dropped");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), "the command ended without an answer");
}

class ThrowingPlugin final : public aerie::Plugin {
public:
    std::string_view name() const override { return "throwing"; }
    void invoke(std::string_view command, aerie::CommandInvocation call) override {
        if (command == "now")
            throw std::runtime_error("broken on the calling thread");
        // spawn is given only the task, not the call's resolver, so the pool cannot turn this
        // exception into the answer; the copy of the call captured by the task is what gets
        // answered when it is dropped.
        call.message.webview.app.tasks().spawn(
            [call] { throw std::out_of_range("broken in a task"); });
    }
};

TEST(InvokeRouting, AnExceptionEscapingACommandBecomesItsErrorAnswer) {
    TestPage page([](aerie::Builder& b) { b.plugin(std::make_unique<ThrowingPlugin>()); },
                  context_allowing({"plugin:throwing|now", "plugin:throwing|later"}));
    EXPECT_EQ(page.call("plugin:throwing|now").error(),
              "the command failed unexpectedly: broken on the calling thread");
    // A task that does not hand its call to the pool is still answered when it is dropped.
    EXPECT_EQ(page.call("plugin:throwing|later").error(), "the command ended without an answer");
    // Repeating the throwing call shows the earlier failures left routing working.
    EXPECT_EQ(page.call("plugin:throwing|now").error(),
              "the command failed unexpectedly: broken on the calling thread");
}

TEST(InvokeRouting, RemoteOriginIsRefusedFrameworkCommands) {
    aerie::AccessControl acl;
    acl.allow("plugin:event|listen");
    EXPECT_TRUE(acl.authorize("plugin:event|listen", "main", true).ok());
    // The same allowed command is refused when the last argument is false, the remote origin.
    EXPECT_FALSE(acl.authorize("plugin:event|listen", "main", false).ok());
}

TEST(InvokeRouting, WindowPatterns) {
    // A star matches any run of characters at either end; without one the pattern must equal the
    // whole label, so a prefix alone does not match.
    EXPECT_TRUE(aerie::window_pattern_matches("*", "main"));
    EXPECT_TRUE(aerie::window_pattern_matches("ma*", "main"));
    EXPECT_TRUE(aerie::window_pattern_matches("*n", "main"));
    EXPECT_FALSE(aerie::window_pattern_matches("popout-*", "main"));
    EXPECT_FALSE(aerie::window_pattern_matches("mai", "main"));
}

} // namespace

namespace {

TEST(InvokeAnswer, StringsAreWrittenAsTheJsonWriterWritesThem) {
    const std::string texts[] = {
        "",           "plain Base64+/=",     "quote \" inside", "back\\slash",
        "line\nfeed", "tab\t and \x01 ctrl", "caf\xC3\xA9",     "bad \xFF byte",
        "del \x7F"};
    // Every case, invalid bytes and control characters included, must equal dump with no indent,
    // ensure_ascii off and the replace handler, which substitutes invalid UTF-8 instead of
    // throwing.
    for (const auto& text : texts)
        EXPECT_EQ(aerie::InvokeAnswer::success(aerie::Json(text)).json_text(),
                  aerie::Json(text).dump(-1, ' ', false, aerie::Json::error_handler_t::replace))
            << text;
}

TEST(InvokeAnswer, TextAnswersKeepTheirTextAndGiveTheJsonOfIt) {
    for (const std::string text : {"", "session-0", "quote \" and \xC3\xA9", "bad \xFF byte"}) {
        aerie::InvokeAnswer answer = aerie::command_result_string(text);
        // A text answer is ok, marked as text and not raw; body keeps the unquoted string while
        // json_text gives the same JSON a Json success would.
        EXPECT_TRUE(answer.ok && answer.text && !answer.raw);
        EXPECT_EQ(answer.body, text);
        EXPECT_EQ(answer.json_text(), aerie::InvokeAnswer::success(aerie::Json(text)).json_text())
            << text;
    }
    aerie::InvokeAnswer failed = aerie::command_result_string(aerie::error("no such file"));
    // An error result is neither ok nor text, and its JSON is the quoted message.
    EXPECT_FALSE(failed.ok || failed.text);
    EXPECT_EQ(failed.json_text(), "\"no such file\"");
}

} // namespace
