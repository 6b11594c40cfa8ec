/*
 * Builds the listed record of a port from its owner's details, falling back to unknown for
 * anything unreadable, and turns a record into JSON with members in a fixed order.
 */
#include "ports/process_item.hpp"

#include "ports/server_kind.hpp"

namespace kestrune::ports {
namespace {

constexpr std::string_view unknown = "unknown";

} // namespace

ProcessItem make_process_item(std::uint16_t port, platform::ProcessId pid,
                              const std::optional<platform::ProcessInfo>& owner) {
    std::string name = owner ? owner->name : std::string(unknown);
    std::string command_line = owner ? owner->command_line() : std::string();
    // An empty process name is matched as unknown, so a nameless process that no rule recognises
    // shows as unknown rather than blank.
    const std::string_view name_for_matching = name.empty() ? unknown : std::string_view(name);
    ServerKind kind = classify_server(command_line, name_for_matching);

    ProcessItem item;
    // The id joins port and pid: port 5173 held by pid 812 gives port-5173-812, and a port with no
    // known owner ends in -0.
    item.id = "port-" + std::to_string(port) + "-" + std::to_string(pid);
    item.port = port;
    item.pid = pid;
    item.name = std::move(kind.name);
    item.url = "http://localhost:" + std::to_string(port);
    item.status = "running";
    item.command = command_line.empty() ? std::string(unknown) : std::move(command_line);
    item.framework = std::move(kind.framework);
    return item;
}

aerie::OrderedJson to_json(const ProcessItem& item) {
    aerie::OrderedJson record;
    record["id"] = item.id;
    record["port"] = item.port;
    record["pid"] = item.pid;
    record["name"] = item.name;
    record["url"] = item.url;
    record["status"] = item.status;
    record["command"] = item.command;
    if (item.framework)
        record["framework"] = *item.framework;
    return record;
}

} // namespace kestrune::ports
