/*
 * Routes each page command to its handler by exact name, through a fixed table of 31 entries. Each
 * entry holds one of three kinds of handler. `invoke_dispatch` takes the first entry that matches
 * and starts a pool task for handlers that take the whole call or only its resolver; receipt
 * handlers get the call and the pool and start their own tasks. `command_names` is read off the
 * same table, so both keep one order. An unknown name starts nothing and reports false.
 */
#include "lib/dispatcher.hpp"

#include "auth/commands.hpp"
#include "fs_bridge/commands.hpp"
#include "installer/commands.hpp"
#include "kragent/commands.hpp"
#include "ports/commands.hpp"
#include "terminal/commands.hpp"

namespace kestrune {
namespace {

// A command task takes the whole call, or only its resolver when it reads no arguments. A
// command that reads its call as it is received starts its tasks itself: one that reads its
// arguments first refuses bad ones at once, without a task, and one whose calls keep their
// order puts them in line.
struct CommandEntry {
    std::string_view name;
    // Exactly one of the three pointers is set, by the helper that built the entry; the other two
    // are null.
    void (*with_call)(aerie::CommandInvocation);
    void (*with_resolver)(aerie::Resolver);
    void (*on_receipt)(aerie::CommandInvocation, aerie::TaskPool&);
};

constexpr CommandEntry takes_call(std::string_view name, void (*run)(aerie::CommandInvocation)) {
    return {name, run, nullptr, nullptr};
}

constexpr CommandEntry takes_resolver(std::string_view name, void (*run)(aerie::Resolver)) {
    return {name, nullptr, run, nullptr};
}

constexpr CommandEntry on_receipt(std::string_view name,
                                  void (*receive)(aerie::CommandInvocation, aerie::TaskPool&)) {
    return {name, nullptr, nullptr, receive};
}

// Adding an entry means raising 31 here and in `command_names`; a repeated name would never be
// reached, since dispatch stops at the first match.
constexpr std::array<CommandEntry, 31> command_table{
    on_receipt("fs_read_dir", fs_bridge::fs_read_dir),
    on_receipt("fs_read_file", fs_bridge::fs_read_file),
    on_receipt("fs_write_file", fs_bridge::fs_write_file),
    on_receipt("fs_create_dir", fs_bridge::fs_create_dir),
    on_receipt("fs_delete_item", fs_bridge::fs_delete_item),
    on_receipt("fs_move_item", fs_bridge::fs_move_item),
    on_receipt("fs_watch_vault", fs_bridge::fs_watch_vault),
    on_receipt("fs_unwatch_vault", fs_bridge::fs_unwatch_vault),
    on_receipt("fs_search_vault_files", fs_bridge::fs_search_vault_files),
    on_receipt("terminal_create_session", terminal::terminal_create_session),
    on_receipt("terminal_kill_session", terminal::terminal_kill_session),
    on_receipt("terminal_rename_session", terminal::terminal_rename_session),
    on_receipt("terminal_send_input", terminal::receive_terminal_send_input),
    on_receipt("terminal_resize", terminal::terminal_resize),
    on_receipt("kragent_run_request", kragent::kragent_run_request),
    on_receipt("kragent_abort_run", kragent::kragent_abort_run),
    takes_call("auth_get_tokens", auth::auth_get_tokens),
    on_receipt("auth_set_tokens", auth::auth_set_tokens),
    takes_call("auth_clear_tokens", auth::auth_clear_tokens),
    takes_call("gateway_get_key", auth::gateway_get_key),
    on_receipt("gateway_set_key", auth::gateway_set_key),
    takes_call("gateway_clear_key", auth::gateway_clear_key),
    takes_call("gateway_get_port", auth::gateway_get_port),
    on_receipt("gateway_set_port", auth::gateway_set_port),
    on_receipt("installer_check_command", installer::installer_check_command),
    on_receipt("installer_run_install", installer::installer_run_install),
    on_receipt("installer_write_log", installer::installer_write_log),
    takes_resolver("installer_get_diagnostics", installer::installer_get_diagnostics),
    takes_resolver("ports_list", ports::ports_list),
    on_receipt("ports_stop", ports::ports_stop),
    on_receipt("ports_open_external", ports::ports_open_external),
};

} // namespace

const std::array<std::string_view, 31> command_names = [] {
    std::array<std::string_view, 31> names;
    for (std::size_t i = 0; i < command_table.size(); ++i)
        names[i] = command_table[i].name;
    return names;
}();

bool invoke_dispatch(aerie::CommandInvocation call) {
    const std::string& name = call.message.command;
    for (const auto& entry : command_table) {
        if (entry.name != name)
            continue;
        aerie::TaskPool& tasks = call.message.webview.app.tasks();
        // The resolver is copied before `call` can be moved into a task, because `spawn` needs it
        // too and the order in which its arguments are evaluated is unspecified.
        aerie::Resolver resolver = call.resolver;
        if (entry.with_resolver) {
            // The task reads no arguments, so the call is emptied at once and only the resolver
            // copy goes with the task; `name` is not read after this.
            call = {};
            tasks.spawn([run = entry.with_resolver, resolver] { run(resolver); }, resolver);
        } else if (entry.on_receipt) {
            // The handler takes ownership of the call; any task it needs, it starts on `tasks`
            // itself.
            entry.on_receipt(std::move(call), tasks);
        } else {
            tasks.spawn(
                [run = entry.with_call, call = std::move(call)]() mutable { run(std::move(call)); },
                resolver);
        }
        return true;
    }
    return false;
}

} // namespace kestrune
