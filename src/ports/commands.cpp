/*
 * Three port commands: listing runs its scan in the command itself and answers at once, while
 * stopping a process and opening a URL first read their argument and then do their work in a
 * spawned task that answers through the call's resolver.
 */
#include "ports/commands.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "platform/process_control.hpp"
#include "platform/process_snapshot.hpp"
#include "platform/system_opener.hpp"
#include "ports/local_servers.hpp"

namespace kestrune::ports {

// The whole scan of sockets and processes happens on the caller's thread before the answer is
// sent.
void ports_list(aerie::Resolver resolver) {
    aerie::OrderedJson items = aerie::OrderedJson::array();
    for (const auto& item : list_local_servers())
        items.push_back(to_json(item));
    aerie::respond_to_invoke(resolver, aerie::command_result_json(items));
}

void ports_stop(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    // A missing or malformed pid is refused before any task is spawned.
    auto pid = aerie::parse_u32_arg(call, "pid");
    if (!pid)
        return aerie::reject(call, pid.error());
    tasks.spawn(
        [pid = *pid, resolver = call.resolver] {
            // Only a process that runs now is signalled: an id that has ended (or names a
            // thread, or no process at all) answers false without any signal sent.
            bool stopped =
                platform::ProcessSnapshot::take().contains(pid) && platform::kill_process(pid);
            aerie::respond_to_invoke(resolver, aerie::command_result_bool(stopped));
        },
        call.resolver);
}

void ports_open_external(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto url = aerie::parse_string_arg(call, "url");
    if (!url)
        return aerie::reject(call, url.error());
    tasks.spawn(
        [url = std::move(*url), resolver = call.resolver] {
            // A failure from the default handler becomes an error answer carrying its message;
            // success answers true.
            auto opened = platform::open_with_default_handler(url);
            aerie::respond_to_invoke(resolver,
                                     opened ? aerie::command_result_bool(true)
                                            : aerie::invoke_error_from_string(opened.error()));
        },
        call.resolver);
}

} // namespace kestrune::ports
