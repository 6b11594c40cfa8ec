/*
 * Exposes file-system operations as commands the page can invoke: listing and creating
 * directories, reading and writing files, deleting and moving items, watching vaults, and
 * searching vault files. Each handler reads its named arguments on the calling thread and rejects
 * the call at the first one that is missing or malformed, so a bad call never spawns a task.
 * Otherwise the handler moves the parsed arguments and the call's resolver into a task on the
 * pool. There the blocking work runs and answer sends the result. Watch and unwatch tasks share
 * the FsWatcherState kept on the app.
 */
#include "fs_bridge/commands.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "fs_bridge/base64.hpp"
#include "fs_bridge/file_operations.hpp"
#include "fs_bridge/file_reading.hpp"
#include "fs_bridge/vault_search.hpp"
#include "fs_bridge/watcher_state.hpp"

namespace kestrune::fs_bridge {
namespace {

// Applied when the search call omits limit.
constexpr std::uint64_t default_search_limit = 50;

// Each spawned task calls this exactly once, so each call's resolver gets one answer, sent from
// the worker.
void answer(const aerie::Resolver& resolver, aerie::InvokeAnswer result) {
    aerie::respond_to_invoke(resolver, std::move(result));
}

// Turns a Status into the Result<bool> that command_result_bool takes: an error passes through
// unchanged and success becomes true. write_file and create_dir need this conversion; delete_item
// and move_item already give a Result<bool>.
aerie::Result<bool> as_true(aerie::Status status) {
    if (!status)
        return std::move(status).take_error();
    return true;
}

} // namespace

void fs_read_dir(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto dir_path = aerie::parse_string_arg(call, "dirPath");
    if (!dir_path)
        return aerie::reject(call, dir_path.error());
    tasks.spawn(
        [dir_path = std::move(*dir_path), resolver = call.resolver] {
            // The error text of read_dir becomes an invoke error; otherwise the entries go back as
            // ordered JSON.
            auto entries = read_dir(dir_path);
            if (!entries)
                return answer(resolver, aerie::invoke_error_from_string(entries.error()));
            answer(resolver, aerie::command_result_json(
                                 aerie::Result<aerie::OrderedJson>(to_json(*entries))));
        },
        call.resolver);
}

void fs_read_file(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto file_path = aerie::parse_string_arg(call, "filePath");
    if (!file_path)
        return aerie::reject(call, file_path.error());
    // encoding is optional. content_encoding converts it inside the capture list, before the task
    // is queued, so the task holds only the converted value.
    auto encoding = aerie::parse_optional_arg(call, "encoding");
    if (!encoding)
        return aerie::reject(call, encoding.error());
    tasks.spawn(
        [file_path = std::move(*file_path), encoding = content_encoding(*encoding),
         resolver = call.resolver] { answer(resolver, read_file_answer(file_path, encoding)); },
        call.resolver);
}

void fs_write_file(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto file_path = aerie::parse_string_arg(call, "filePath");
    if (!file_path)
        return aerie::reject(call, file_path.error());
    // A missing or malformed content rejects the call before encoding is even looked at.
    auto content = aerie::take_string_arg(call, "content");
    if (!content)
        return aerie::reject(call, content.error());
    auto encoding = aerie::parse_optional_arg(call, "encoding");
    if (!encoding)
        return aerie::reject(call, encoding.error());
    tasks.spawn(
        [file_path = std::move(*file_path), content = std::move(*content),
         encoding = content_encoding(*encoding), resolver = call.resolver] {
            // Success answers true; a failed write answers with its error.
            answer(resolver,
                   aerie::command_result_bool(as_true(write_file(file_path, content, encoding))));
        },
        call.resolver);
}

void fs_create_dir(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto dir_path = aerie::parse_string_arg(call, "dirPath");
    if (!dir_path)
        return aerie::reject(call, dir_path.error());
    tasks.spawn(
        [dir_path = std::move(*dir_path), resolver = call.resolver] {
            answer(resolver, aerie::command_result_bool(as_true(create_dir(dir_path))));
        },
        call.resolver);
}

void fs_delete_item(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto target_path = aerie::parse_string_arg(call, "targetPath");
    if (!target_path)
        return aerie::reject(call, target_path.error());
    tasks.spawn(
        [target_path = std::move(*target_path), resolver = call.resolver] {
            // delete_item's Result<bool> is sent as it is.
            answer(resolver, aerie::command_result_bool(delete_item(target_path)));
        },
        call.resolver);
}

void fs_move_item(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto src_path = aerie::parse_string_arg(call, "srcPath");
    if (!src_path)
        return aerie::reject(call, src_path.error());
    auto dest_path = aerie::parse_string_arg(call, "destPath");
    if (!dest_path)
        return aerie::reject(call, dest_path.error());
    tasks.spawn(
        [src_path = std::move(*src_path), dest_path = std::move(*dest_path),
         resolver = call.resolver] {
            // Both paths are checked before any work starts; a bad destPath rejects even when
            // srcPath is fine.
            answer(resolver, aerie::command_result_bool(move_item(src_path, dest_path)));
        },
        call.resolver);
}

void fs_watch_vault(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto target_path = aerie::parse_string_arg(call, "targetPath");
    if (!target_path)
        return aerie::reject(call, target_path.error());
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), target_path = std::move(*target_path),
         resolver = call.resolver]() mutable {
            // Looked up on the app inside the task, so watch runs on the worker rather than on the
            // calling thread.
            auto& watchers = app.state<FsWatcherState>();
            answer(resolver, aerie::command_result_bool(watchers.watch(target_path, app)));
        },
        call.resolver);
}

void fs_unwatch_vault(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto target_path = aerie::parse_string_arg(call, "targetPath");
    if (!target_path)
        return aerie::reject(call, target_path.error());
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), target_path = std::move(*target_path),
         resolver = call.resolver] {
            auto& watchers = app.state<FsWatcherState>();
            // Answers with the Result<bool> that unwatch gives for this path.
            answer(resolver, aerie::command_result_bool(watchers.unwatch(target_path)));
        },
        call.resolver);
}

void fs_search_vault_files(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto vault_path = aerie::parse_string_arg(call, "vaultPath");
    if (!vault_path)
        return aerie::reject(call, vault_path.error());
    auto query = aerie::parse_optional_arg(call, "query");
    if (!query)
        return aerie::reject(call, query.error());
    // When present, limit must read as an unsigned 64-bit number, or the call is rejected.
    auto limit = aerie::parse_optional_u64_arg(call, "limit");
    if (!limit)
        return aerie::reject(call, limit.error());
    tasks.spawn(
        [vault_path = std::move(*vault_path), query = query->value_or(""),
         limit = limit->value_or(default_search_limit), resolver = call.resolver] {
            // Hits go straight to to_json, so this handler has no error answer of its own.
            auto hits = search_vault(vault_path, query, limit);
            answer(resolver,
                   aerie::command_result_json(aerie::Result<aerie::OrderedJson>(to_json(hits))));
        },
        call.resolver);
}

} // namespace kestrune::fs_bridge
