/*
 * Implements the "event" plugin's commands on an EventBus: listen and unlisten register and remove
 * page callbacks, emit sends an event through the application handle, and emit_to sends it
 * straight to one webview's listeners through the bus. Each command reads its arguments, answers
 * the call with the reader's error when one fails, and otherwise answers with the new listener id
 * or null. The application handle is set only in initialize, so emit relies on initialize having
 * run before it.
 */
#include "framework/core/event_plugin.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"

namespace aerie {
namespace {

// A reader error passes through unchanged; a name that fails is_valid_event_name gets the
// invalid-arguments text.
Result<std::string> event_name_arg(const CommandInvocation& call) {
    auto event = parse_string_arg(call, "event");
    if (event && !is_valid_event_name(*event))
        return error(invalid_args_text(call.message.command, "event",
                                       "Event name must include only alphanumeric characters, "
                                       "`-`, `/`, `:` and `_`."));
    return event;
}

// A reader error passes through; an absent key, which the reader gives as an empty optional,
// becomes a missing-key error here.
Result<std::uint64_t> required_u64(const CommandInvocation& call, std::string_view key) {
    auto value = parse_optional_u64_arg(call, key);
    if (!value)
        return std::move(value).take_error();
    if (!*value)
        return error(invalid_args_text(call.message.command, key,
                                       "command " + call.message.command +
                                           " missing required key " + std::string(key)));
    return **value;
}

// The optional "payload" argument, moved out of the call; null when there is none.
Json take_payload_arg(CommandInvocation& call) {
    // Only an object argument can carry a payload; any other form gives null. The member is moved
    // out, so the call keeps a moved-from value under "payload".
    Json* args = std::get_if<Json>(&call.message.payload);
    if (!args || !args->is_object())
        return nullptr;
    auto found = args->find("payload");
    return found == args->end() ? Json(nullptr) : std::move(*found);
}

class EventPlugin final : public Plugin {
public:
    explicit EventPlugin(std::shared_ptr<EventBus> bus) : bus_(std::move(bus)) {}

    std::string_view name() const override { return "event"; }

    void initialize(const ApplicationHandle& app, const ApplicationContext&) override {
        app_ = app;
    }

    void invoke(std::string_view command, CommandInvocation call) override {
        if (command == "listen")
            return listen(call);
        if (command == "unlisten")
            return unlisten(call);
        if (command == "emit" || command == "emit_to")
            return emit(call, command == "emit_to");
        // An unknown command is still answered, with an error naming it.
        reject(call, "command " + std::string(command) + " not found in plugin event");
    }

private:
    void listen(const CommandInvocation& call) {
        auto event = event_name_arg(call);
        if (!event)
            return reject(call, event.error());
        auto handler = required_u64(call, "handler");
        if (!handler)
            return reject(call, handler.error());
        // The listener is tied to the calling webview and its document, so forget_webview for that
        // label removes it.
        auto id = bus_->listen(*event, call.message.webview.webview_label, *handler,
                               call.message.webview.document);
        respond_to_invoke(call.resolver, InvokeAnswer::success(Json(id)));
    }

    void unlisten(const CommandInvocation& call) {
        auto event = event_name_arg(call);
        if (!event)
            return reject(call, event.error());
        auto id = required_u64(call, "eventId");
        if (!id)
            return reject(call, id.error());
        bus_->unlisten(*event, *id);
        respond_to_invoke(call.resolver, InvokeAnswer::success(Json(nullptr)));
    }

    void emit(CommandInvocation& call, bool to_target) {
        auto event = event_name_arg(call);
        if (!event)
            return reject(call, event.error());
        Json payload = take_payload_arg(call);
        if (to_target) {
            // The target may be an object with a string "label" or a plain string; any other form
            // leaves the label empty, so only listeners whose webview label is empty receive the
            // event.
            const Json& args = std::get<Json>(call.message.payload);
            std::string label;
            if (args.contains("target") && args["target"].is_object() &&
                args["target"].contains("label") && args["target"]["label"].is_string())
                label = args["target"]["label"].get<std::string>();
            else if (args.contains("target") && args["target"].is_string())
                label = args["target"].get<std::string>();
            // The payload is converted to ordered JSON and goes to the bus directly, not through
            // the application handle.
            bus_->deliver_to(label, *event, to_ordered(payload));
        } else {
            // The emit result is dropped, so the call answers success even when emitting fails.
            app_.emit(*event, payload).ok();
        }
        respond_to_invoke(call.resolver, InvokeAnswer::success(Json(nullptr)));
    }

    std::shared_ptr<EventBus> bus_;
    ApplicationHandle app_;
};

} // namespace

// The plugin shares ownership of `bus` with the caller.
std::unique_ptr<Plugin> make_event_plugin(std::shared_ptr<EventBus> bus) {
    return std::make_unique<EventPlugin>(std::move(bus));
}

} // namespace aerie
