#pragma once

#include "framework/core/argument_readers.hpp"
#include "framework/core/context.hpp"
#include "framework/core/plugin.hpp"
#include "framework/core/result.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

// Reads of the call's "options" object, which may be absent or null. An option of the wrong
// type is an argument error, as the option's own reader would give it.
class CallOptions {
public:
    explicit CallOptions(const CommandInvocation& call) : call_(call) {}

    Result<std::optional<bool>> boolean(std::string_view key) const {
        return read(key, &Json::is_boolean, "a boolean",
                    [](const Json& v) { return v.get<bool>(); });
    }
    Result<std::optional<std::string>> text(std::string_view key) const {
        return read(key, &Json::is_string, "a string",
                    [](const Json& v) { return v.get<std::string>(); });
    }
    Result<std::optional<std::uint32_t>> u32(std::string_view key) const {
        auto in_range = [](const Json& v) {
            return v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX;
        };
        return read(key, in_range, "u32", [](const Json& v) { return v.get<std::uint32_t>(); });
    }

private:
    template <class Accepts, class Convert>
    auto read(std::string_view key, Accepts accepts, std::string_view expected,
              Convert convert) const
        -> Result<std::optional<decltype(convert(std::declval<const Json&>()))>> {
        using Value = decltype(convert(std::declval<const Json&>()));
        const Json& args = call_args(call_);
        auto options = args.find("options");
        if (options == args.end() || options->is_null())
            return std::optional<Value>();
        if (!options->is_object())
            return mismatch(*options, "struct options");
        auto found = options->find(key);
        if (found == options->end() || found->is_null())
            return std::optional<Value>();
        if (!std::invoke(accepts, *found))
            return mismatch(*found, expected);
        return std::optional<Value>(convert(*found));
    }

    Error mismatch(const Json& value, std::string_view expected) const {
        return error(
            invalid_args_text(call_.message.command, "options", json_mismatch(value, expected)));
    }

    const CommandInvocation& call_;
};

// Runs `body` as a task of the application and answers the call with its outcome.
void answer_in_task(CommandInvocation call,
                    std::function<Result<Json>(const CommandInvocation&)> body);

// Runs `body` on the toolkit's main thread; `body` answers the call. Without a window host
// (no window is open) the call is answered with an error.
void run_on_main_thread(CommandInvocation call, std::function<void(CommandInvocation)> body);

void answer(const CommandInvocation& call, const Result<Json>& outcome);

} // namespace aerie::plugins
