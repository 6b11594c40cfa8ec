/*
 * Lists processes by the numeric folders of /proc and keeps their ids sorted, so that `contains`
 * can search them. It reads a process's comm and cmdline files, or its descriptor links, only when
 * asked. `find` and `socket_owners` read /proc again when they are called, so what they see may
 * differ from the moment `take` ran.
 */
#include "platform/process_snapshot.hpp"

#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"
#include "platform/whole_file.hpp"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <memory>
#include <string_view>

namespace kestrune::platform {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

// Only all-digit names other than "0" count as ids; "self", "net", "." and ".." fail here and are
// skipped.
std::optional<ProcessId> process_id_of(std::string_view entry_name) {
    ProcessId pid = 0;
    auto [end, failure] =
        std::from_chars(entry_name.data(), entry_name.data() + entry_name.size(), pid);
    if (failure != std::errc() || end != entry_name.data() + entry_name.size() || pid == 0)
        return std::nullopt;
    return pid;
}

// The inode of a descriptor link "socket:[<inode>]", or nothing for any other link.
std::optional<SocketInode> socket_inode_of(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']'))
        return std::nullopt;
    // "socket:[12345]" loses its prefix and the closing bracket, leaving "12345"; "socket:[]"
    // leaves nothing, which `from_chars` refuses.
    link = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    SocketInode inode = 0;
    auto [end, failure] = std::from_chars(link.data(), link.data() + link.size(), inode);
    if (failure != std::errc() || end != link.data() + link.size())
        return std::nullopt;
    return inode;
}

std::vector<std::string> split_arguments(std::string_view raw) {
    std::vector<std::string> arguments;
    // cmdline ends every argument with a NUL, so one trailing NUL is dropped first: "ls\0-l\0"
    // gives "ls" and "-l" with no empty third argument, and an empty file gives no arguments.
    if (!raw.empty() && raw.back() == '\0')
        raw.remove_suffix(1);
    if (raw.empty())
        return arguments;
    while (true) {
        std::size_t end = raw.find('\0');
        arguments.push_back(utf8_lossy(raw.substr(0, end)));
        if (end == std::string_view::npos)
            return arguments;
        raw.remove_prefix(end + 1);
    }
}

} // namespace

std::string ProcessInfo::command_line() const {
    std::string joined;
    for (const auto& argument : arguments) {
        // Comparing addresses puts a space before every argument but the first; arguments that
        // hold spaces are joined as they are, unquoted.
        if (&argument != &arguments.front())
            joined += ' ';
        joined += argument;
    }
    return joined;
}

ProcessSnapshot ProcessSnapshot::take() {
    ProcessSnapshot snapshot;
    Directory proc(opendir("/proc"));
    if (!proc)
        return snapshot;
    while (const dirent* entry = readdir(proc.get())) {
        if (auto pid = process_id_of(entry->d_name))
            snapshot.ids_.push_back(*pid);
    }
    // readdir gives no order, so the ids are sorted here; the binary search in `contains` depends
    // on this.
    std::sort(snapshot.ids_.begin(), snapshot.ids_.end());
    return snapshot;
}

bool ProcessSnapshot::contains(ProcessId pid) const {
    return std::binary_search(ids_.begin(), ids_.end(), pid);
}

std::optional<ProcessInfo> ProcessSnapshot::find(ProcessId pid) const {
    if (!contains(pid))
        return std::nullopt;
    const std::string folder = "/proc/" + std::to_string(pid);
    auto name = read_whole_file((folder + "/comm").c_str());
    // A process gone since `take` has no comm left to read, so it yields nothing; an unreadable
    // cmdline only leaves `arguments` empty.
    if (!name)
        return std::nullopt;
    if (!name->empty() && name->back() == '\n')
        name->pop_back();
    ProcessInfo info;
    info.name = utf8_lossy(*name);
    if (auto raw = read_whole_file((folder + "/cmdline").c_str()))
        info.arguments = split_arguments(*raw);
    return info;
}

std::unordered_map<SocketInode, ProcessId>
ProcessSnapshot::socket_owners(const std::unordered_set<SocketInode>& inodes) const {
    std::unordered_map<SocketInode, ProcessId> owners;
    UniqueFd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc)
        return owners;
    char link[64];
    for (ProcessId pid : ids_) {
        // Stops as soon as every asked-for socket has an owner; with an empty set, no process is
        // read at all.
        if (owners.size() == inodes.size())
            break;
        const std::string descriptors = std::to_string(pid) + "/fd";
        int fd_dir = openat(proc.get(), descriptors.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_dir < 0)
            continue;
        Directory listing(fdopendir(fd_dir));
        // On success the DIR owns `fd_dir` and closes it together with the listing; only on
        // failure must it be closed here.
        if (!listing) {
            close(fd_dir);
            continue;
        }
        while (const dirent* entry = readdir(listing.get())) {
            if (entry->d_name[0] == '.')
                continue;
            ssize_t length = readlinkat(fd_dir, entry->d_name, link, sizeof link);
            // readlinkat adds no NUL and silently cuts long targets, so a result that fills all 64
            // bytes may be truncated and is skipped.
            if (length <= 0 || static_cast<std::size_t>(length) == sizeof link)
                continue;
            auto inode = socket_inode_of(std::string_view(link, static_cast<std::size_t>(length)));
            if (inode && inodes.contains(*inode))
                owners.try_emplace(*inode, pid);
        }
    }
    return owners;
}

} // namespace kestrune::platform
