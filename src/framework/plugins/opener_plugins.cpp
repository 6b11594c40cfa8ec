/*
 * Registers three command plugins: opener opens addresses allowed by its scope and reveals files
 * in the file manager, shell opens addresses that match a fixed scheme pattern, and process exits
 * or restarts the program. Each command checks its arguments synchronously and rejects the call on
 * the first failure. The blocking work then runs through answer_in_task, whose closure's Result
 * becomes the reply, or through run_on_main_thread, whose closure answers explicitly. The factory
 * functions at the end each return a new plugin instance.
 */
#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/plugins/command_plugin.hpp"
#include "framework/plugins/plugin_factories.hpp"
#include "framework/plugins/scope.hpp"
#include "platform/system_opener.hpp"

#include <filesystem>
#include <gio/gio.h>
#include <sys/stat.h>

namespace aerie::plugins {
namespace {

namespace fs = std::filesystem;
using kestrune::platform::open_with_default_handler;
using kestrune::platform::uri_for_target;

// Both opener and shell pass every call through this check, so a text "with" argument is refused
// before any work starts.
Status refuse_chosen_program(const CommandInvocation& call) {
    if (text_member(call_args(call), "with"))
        return error("opening with a chosen program is not supported");
    return success();
}

// Asks the desktop's file manager to show the items selected; without one, opens the folder
// of the first item.
Status reveal_in_file_manager(const std::vector<std::string>& paths) {
    // Builds a GVariant array of strings holding one URI per path, in the same order as `paths`.
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths)
        g_variant_builder_add(&uris, "s", uri_for_target(path).c_str());
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool shown = false;
    if (bus) {
        // ShowItems takes the URI array and an empty startup id, and the call waits at most 5000
        // ms. g_variant_new consumes the builder here, which is why only the branch without a bus
        // clears it.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // Any reply counts as shown; a null reply, from an error or the timeout, falls through to
        // the fallback below.
        shown = reply != nullptr;
        if (reply)
            g_variant_unref(reply);
        g_object_unref(bus);
    } else {
        g_variant_builder_clear(&uris);
    }
    if (shown)
        return success();
    // The caller rejects an empty list, so front() exists; for example "/home/u/a.txt" opens
    // "/home/u" with the default handler.
    return open_with_default_handler(fs::path(paths.front()).parent_path().string());
}

// Opens web, mail and telephone addresses within the opener's scope, and shows files in the
// file manager.
class OpenerPlugin final : public CommandPlugin {
public:
    OpenerPlugin() : CommandPlugin("opener") {}

private:
    void register_commands(const ApplicationContext& context) override {
        // The scope is read once at registration and copied into the handler, so every later
        // open_url call is checked against that copy.
        Json scope = context.access.global_scope("opener");
        add_command("open_url", [scope](CommandInvocation call) {
            auto url = parse_string_arg(call, "url");
            if (!url)
                return reject(call, url.error());
            // Scope and program checks run before the task is queued, so a refused address is
            // rejected without starting any work.
            if (!url_in_scope(scope, *url))
                return reject(call, "Not allowed to open url " + *url);
            if (auto chosen = refuse_chosen_program(call); !chosen)
                return reject(call, chosen.error());
            // The URL is captured by value because `call` is moved into the task and the parsed
            // result does not outlive this handler.
            answer_in_task(std::move(call), [url = *url](const CommandInvocation&) -> Result<Json> {
                auto opened = open_with_default_handler(url);
                if (!opened)
                    return std::move(opened).take_error();
                return Json(nullptr);
            });
        });
        add_command("reveal_item_in_dir", [](CommandInvocation call) {
            std::vector<std::string> paths;
            const Json& args = call_args(call);
            // Both "path" and "paths" are accepted and merged, with "path" first; items of "paths"
            // that are not strings are dropped silently.
            if (auto path = text_member(args, "path"))
                paths.push_back(*path);
            if (args.contains("paths") && args["paths"].is_array())
                for (const auto& item : args["paths"])
                    if (item.is_string())
                        paths.push_back(item.get<std::string>());
            if (paths.empty())
                return reject(call, invalid_args_text(call.message.command, "paths",
                                                      "command " + call.message.command +
                                                          " missing required key paths"));
            answer_in_task(std::move(call), [paths](const CommandInvocation&) -> Result<Json> {
                // Every path must exist before any is shown, so one missing path fails the whole
                // call; stat follows links here.
                for (const auto& path : paths) {
                    struct stat attributes;
                    if (::stat(path.c_str(), &attributes) != 0)
                        return error("path does not exist: " + path);
                }
                auto shown = reveal_in_file_manager(paths);
                if (!shown)
                    return std::move(shown).take_error();
                return Json(nullptr);
            });
        });
    }
};

// The shell plugin opens only web, mail and telephone addresses; it starts no program.
// Whether `target` matches the pattern ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ as a
// regular expression search would: one of the schemes, a word character (ASCII letter, digit
// or '_'), then any character but a line end. Checked by looking at those few characters, so
// an address of any length costs nothing more.
bool matches_shell_open_pattern(std::string_view target) {
    for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
        if (!target.starts_with(scheme) || target.size() < scheme.size() + 2)
            continue;
        char word = target[scheme.size()];
        char next = target[scheme.size() + 1];
        bool is_word = (word >= 'a' && word <= 'z') || (word >= 'A' && word <= 'Z') ||
                       (word >= '0' && word <= '9') || word == '_';
        if (is_word && next != '\n' && next != '\r')
            return true;
    }
    return false;
}

class ShellPlugin final : public CommandPlugin {
public:
    ShellPlugin() : CommandPlugin("shell") {}

private:
    void register_commands(const ApplicationContext&) override {
        add_command("open", [](CommandInvocation call) {
            // The argument is named "path", but it holds the address to open, which must pass the
            // scheme pattern below.
            auto target = parse_string_arg(call, "path");
            if (!target)
                return reject(call, target.error());
            if (!matches_shell_open_pattern(*target))
                return reject(call, "Not allowed to open " + *target +
                                        ": it does not match the open pattern "
                                        "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
            if (auto chosen = refuse_chosen_program(call); !chosen)
                return reject(call, chosen.error());
            answer_in_task(std::move(call),
                           [target = *target](const CommandInvocation&) -> Result<Json> {
                               auto opened = open_with_default_handler(target);
                               if (!opened)
                                   return std::move(opened).take_error();
                               return Json(nullptr);
                           });
        });
    }
};

// Ends or restarts the program through the window host, after answering the call.
class ProcessPlugin final : public CommandPlugin {
public:
    ProcessPlugin() : CommandPlugin("process") {}

private:
    void register_commands(const ApplicationContext&) override {
        add_command("exit", [](CommandInvocation call) {
            const Json& args = call_args(call);
            int code = 0;
            // A missing or null "code" means exit code 0; any other value that is not an integer
            // is rejected with an i32 mismatch message.
            if (args.contains("code") && !args["code"].is_null()) {
                if (!args["code"].is_number_integer())
                    return reject(call, invalid_args_text(call.message.command, "code",
                                                          json_mismatch(args["code"], "i32")));
                code = args["code"].get<int>();
            }
            // The reply is sent before exit or restart, on the main thread, so it leaves before
            // the window host stops the program.
            run_on_main_thread(std::move(call), [code](CommandInvocation call) {
                answer(call, Json(nullptr));
                app_handle_from_invoke(call).window_host()->exit(code);
            });
        });
        add_command("restart", [](CommandInvocation call) {
            run_on_main_thread(std::move(call), [](CommandInvocation call) {
                answer(call, Json(nullptr));
                app_handle_from_invoke(call).window_host()->restart();
            });
        });
    }
};

} // namespace

// Each factory call returns a new instance; callers own it through the unique_ptr.
std::unique_ptr<Plugin> make_opener_plugin() {
    return std::make_unique<OpenerPlugin>();
}

std::unique_ptr<Plugin> make_shell_plugin() {
    return std::make_unique<ShellPlugin>();
}

std::unique_ptr<Plugin> make_process_plugin() {
    return std::make_unique<ProcessPlugin>();
}

} // namespace aerie::plugins
