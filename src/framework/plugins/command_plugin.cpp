/*
 * Holds the table of command handlers shared by the plugins and the helpers their handlers use.
 * initialize stores the application and lets the subclass register its commands. invoke then looks
 * the name up and hands the call to its handler. The helpers read the call's argument object. They
 * answer a call from a task of the application, or run a body on the main thread when a window
 * host exists.
 */
#include "framework/plugins/command_plugin.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/call_guard.hpp"
#include "framework/core/command_results.hpp"

namespace aerie::plugins {

void CommandPlugin::initialize(const ApplicationHandle& app, const ApplicationContext& context) {
    // Stored before registration, so register_commands and the handlers it installs can already
    // use app().
    app_ = app;
    register_commands(context);
}

void CommandPlugin::add_command(std::string name, CommandHandler handler) {
    // emplace keeps the first handler given for a name; a later one with the same name is ignored.
    commands_.emplace(std::move(name), std::move(handler));
}

void CommandPlugin::invoke(std::string_view command, CommandInvocation call) {
    // The transparent comparator lets the string_view be looked up without making a string.
    auto found = commands_.find(command);
    if (found == commands_.end())
        return reject(call, "command " + std::string(command) + " not found in plugin " + name_);
    found->second(std::move(call));
}

const Json& call_args(const CommandInvocation& call) {
    // A static empty object, so a reference can be returned for any payload that is not an object.
    static const Json empty = Json::object();
    const Json* payload = std::get_if<Json>(&call.message.payload);
    return payload && payload->is_object() ? *payload : empty;
}

const Json& call_options(const CommandInvocation& call) {
    static const Json empty = Json::object();
    const Json& args = call_args(call);
    // "options" that is missing or not an object, such as {"options": 5}, gives the empty object.
    auto found = args.find("options");
    return found != args.end() && found->is_object() ? *found : empty;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

void answer(const CommandInvocation& call, const Result<Json>& outcome) {
    respond_to_invoke(call.resolver, command_result_json(outcome));
}

void answer_in_task(CommandInvocation call,
                    std::function<Result<Json>(const CommandInvocation&)> body) {
    // The resolver is copied before the call is moved into the task, because spawn needs it and
    // the order in which arguments are evaluated is unspecified.
    ApplicationHandle app = app_handle_from_invoke(call);
    Resolver resolver = call.resolver;
    app.tasks().spawn(
        [call = std::move(call), body = std::move(body)] { answer(call, body(call)); }, resolver);
}

void run_on_main_thread(CommandInvocation call, std::function<void(CommandInvocation)> body) {
    WindowHost* host = app_handle_from_invoke(call).window_host();
    // Without a window host, the call is rejected at once.
    if (!host)
        return reject(call,
                      call.message.command + " needs the application's window, which is not open");
    host->run_on_main_thread([call = std::move(call), body = std::move(body)]() mutable {
        // Copied before body takes the call, so an exception escaping body can still be answered
        // through this resolver.
        Resolver resolver = call.resolver;
        answer_escaped_exceptions(resolver, [&] { body(std::move(call)); });
    });
}

} // namespace aerie::plugins
