#pragma once

#include "framework/core/context.hpp"
#include "framework/core/plugin.hpp"
#include "framework/core/result.hpp"

#include <functional>
#include <map>
#include <string>

namespace aerie::plugins {

using CommandHandler = std::function<void(CommandInvocation)>;

// A plugin that serves its commands from a table of handlers by name. A name the table does not
// hold is answered "command <name> not found in plugin <plugin>".
class CommandPlugin : public Plugin {
public:
    explicit CommandPlugin(std::string name) : name_(std::move(name)) {}

    std::string_view name() const override { return name_; }
    void initialize(const ApplicationHandle& app, const ApplicationContext& context) override;
    void invoke(std::string_view command, CommandInvocation call) override;

protected:
    void add_command(std::string name, CommandHandler handler);
    // Called once the application is known; registers the commands.
    virtual void register_commands(const ApplicationContext& context) = 0;

    const ApplicationHandle& app() const { return app_; }

private:
    std::string name_;
    ApplicationHandle app_;
    std::map<std::string, CommandHandler, std::less<>> commands_;
};

// The call's argument object (an empty object for any other payload).
const Json& call_args(const CommandInvocation& call);
// The object under "options" of the call's arguments, or an empty object.
const Json& call_options(const CommandInvocation& call);
// A text member of `object`, or nothing when it is absent, null or not text.
std::optional<std::string> text_member(const Json& object, std::string_view key);
// The boolean option `key` of the call's "options" object: false when it is absent or null;
// any other value that is not a boolean is the call's argument error.
Result<bool> bool_option(const CommandInvocation& call, std::string_view key);

// Runs `body` as a task of the application and answers the call with its outcome.
void answer_in_task(CommandInvocation call,
                    std::function<Result<Json>(const CommandInvocation&)> body);

// Runs `body` on the toolkit's main thread; `body` answers the call. Without a window host
// (no window is open) the call is answered with an error.
void run_on_main_thread(CommandInvocation call, std::function<void(CommandInvocation)> body);

void answer(const CommandInvocation& call, const Result<Json>& outcome);

} // namespace aerie::plugins
