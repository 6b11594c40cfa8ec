/*
 * Implements the fs commands. Each command resolves the call's path against a base folder or path
 * variables, checks it against the fs scope, and opens the resolved path through
 * open_without_links. Most commands go through `scoped`, which rejects a bad path and otherwise
 * runs the body as a task whose result answers the call. read_file answers with raw bytes instead.
 * read_text_file_lines answers with a resource id for a LineReader, which
 * read_text_file_lines_next reads until the end, when the resource is closed.
 */
#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/plugins/command_plugin.hpp"
#include "framework/plugins/link_free_open.hpp"
#include "framework/plugins/plugin_factories.hpp"
#include "framework/plugins/scope.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace aerie::plugins {
namespace {

namespace fs = std::filesystem;
using kestrune::platform::os_error_text;
using kestrune::platform::UniqueFd;

// A path the scope allows: as the page gave it (with its base folder or variable resolved),
// for messages, and as it is opened.
struct ScopedPath {
    // The path as resolved before the scope check; it is used only in error messages.
    fs::path given;
    // The path the scope check returned, and the only one that is ever opened.
    fs::path opened;
};

// The folders a call may name as its base ("options": {"baseDir": ...}).
Result<fs::path> base_dir(const std::string& name, const AppPaths& paths) {
    if (auto folder = app_folder(name, paths))
        return *folder;
    return error("unknown base directory `" + name + "`");
}

// The call's path with its base folder or variable resolved, checked against the scope.
Result<ScopedPath> scoped_path(const CommandInvocation& call, const Json& scope) {
    // Errors are reported in this order: a bad path argument, a bad baseDir option, an unknown
    // base folder, a failed variable resolution, then the scope check. With baseDir, the path is
    // joined to that folder and no variables are resolved.
    auto given = parse_string_arg(call, "path");
    if (!given)
        return std::move(given).take_error();
    auto base = CallOptions(call).text("baseDir");
    if (!base)
        return std::move(base).take_error();
    const AppPaths& paths = app_handle_from_invoke(call).paths();
    Result<fs::path> path = fs::path(*given);
    if (*base) {
        auto folder = base_dir(**base, paths);
        if (!folder)
            return std::move(folder).take_error();
        path = *folder / *given;
    } else {
        path = resolve_path_variables(*given, paths);
    }
    if (!path)
        return std::move(path).take_error();
    auto opened = resolve_in_fs_scope(scope, paths, *path);
    if (!opened)
        return std::move(opened).take_error();
    return ScopedPath{std::move(*path), std::move(*opened)};
}

// Produces text such as "failed to read file at path: /a/b with error: ...", always with the given
// path, never the opened one.
Error failed(std::string_view what, const ScopedPath& path, std::string_view reason) {
    return error("failed to " + std::string(what) + " at path: " + path.given.string() +
                 " with error: " + std::string(reason));
}

// Opens a file to read. A FIFO is opened without waiting for a writer and a read that would
// wait fails, so that no read waits forever.
Result<UniqueFd> open_to_read(const ScopedPath& path) {
    auto fd = open_without_links(path.opened, O_RDONLY | O_NONBLOCK);
    if (!fd)
        return failed("open file", path, fd.error());
    return fd;
}

// Reads `fd` to its end into a buffer of the file's size and one byte more, so that the
// final read that finds the end needs no larger buffer.
Result<std::string> read_to_end(int fd) {
    // Used when the size cannot be known ahead, as for a FIFO or a device.
    constexpr std::size_t unknown_size = 64 * 1024;
    struct stat attributes;
    // For a 10-byte regular file the buffer is 11 bytes: the first read fills 10 and the next
    // returns 0 without a resize. A file that grows after fstat doubles the buffer each time it
    // fills.
    std::size_t expected = ::fstat(fd, &attributes) == 0 && S_ISREG(attributes.st_mode)
                               ? static_cast<std::size_t>(attributes.st_size) + 1
                               : unknown_size;
    try {
        std::string bytes(expected, '\0');
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size())
                bytes.resize(bytes.size() * 2);
            ssize_t count = ::read(fd, bytes.data() + used, bytes.size() - used);
            // An interrupted read is retried; any other failure ends the read with the system's
            // message.
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return error(os_error_text(errno));
            if (count == 0)
                break;
            used += static_cast<std::size_t>(count);
        }
        bytes.resize(used);
        return bytes;
    } catch (const std::bad_alloc&) {
        return error(os_error_text(ENOMEM));
    }
}

Result<std::string> read_whole_file(const ScopedPath& path) {
    auto fd = open_to_read(path);
    if (!fd)
        return std::move(fd).take_error();
    auto bytes = read_to_end(fd->get());
    if (!bytes)
        return failed("read file", path, bytes.error());
    return bytes;
}

// An open text file read line by line; calls on one reader take their turns.
class LineReader {
public:
    LineReader(ScopedPath path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    // The next line without its "\n" (or "\r\n"), or nothing at the end of the file.
    Result<std::optional<std::string>> next() {
        // The lock makes concurrent next calls on one reader take turns, so they never split
        // pending_ between them.
        std::lock_guard lock(mutex_);
        std::size_t end;
        // Reads 64 KiB chunks until a newline is buffered or the file ends, and a last line
        // without a newline is returned whole. For example, "a\r\nb" gives "a", then "b", then
        // nothing.
        while ((end = pending_.find('\n')) == std::string::npos && !at_end_) {
            char chunk[64 * 1024];
            ssize_t count = ::read(fd_.get(), chunk, sizeof chunk);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return failed("read file", path_, os_error_text(errno));
            at_end_ = count == 0;
            pending_.append(chunk, static_cast<std::size_t>(count));
        }
        if (end == std::string::npos && pending_.empty())
            return std::optional<std::string>();
        std::string line = pending_.substr(0, end);
        // Erases the line and its newline, or everything when no newline is left.
        pending_.erase(0, end == std::string::npos ? end : end + 1);
        if (line.ends_with('\r'))
            line.pop_back();
        return std::optional<std::string>(std::move(line));
    }

private:
    std::mutex mutex_;
    const ScopedPath path_;
    const UniqueFd fd_;
    std::string pending_;
    // Set once a read returns 0; after that no more reads are made.
    bool at_end_ = false;
};

using ScopedBody = std::function<Result<Json>(const CommandInvocation&, const ScopedPath&)>;

// Reads and creates files and folders inside the application's own folders, as the fs scope
// allows. Every command opens the path the scope check resolved, following no link.
class FsPlugin final : public CommandPlugin {
public:
    FsPlugin() : CommandPlugin("fs") {}

private:
    // A command on one path: the scope check, then `body` as a task.
    void scoped(std::string name, ScopedBody body) {
        // Captures `this` so scope_ is read when the command runs. The checked path is copied into
        // the task.
        add_command(std::move(name), [this, body](CommandInvocation call) {
            auto path = scoped_path(call, scope_);
            if (!path)
                return reject(call, path.error());
            answer_in_task(std::move(call), [body, path = *path](const CommandInvocation& call) {
                return body(call, path);
            });
        });
    }

    void register_commands(const ApplicationContext& context) override {
        // Set before any command is added, so every handler sees the scope.
        scope_ = context.access.global_scope("fs");
        scoped("exists", [](const CommandInvocation&, const ScopedPath& path) -> Result<Json> {
            // O_PATH opens without reading, so the answer only says whether the path opens without
            // a link. Any failure, including one the open refuses, answers false.
            return Json(open_without_links(path.opened, O_PATH).ok());
        });
        add_command("mkdir", [this](CommandInvocation call) {
            // Options are checked before the path, so a bad option rejects even an out-of-scope
            // path. The defaults are not recursive and mode 0777.
            CallOptions options(call);
            auto recursive = options.boolean("recursive");
            if (!recursive)
                return reject(call, recursive.error());
            auto mode = options.u32("mode");
            if (!mode)
                return reject(call, mode.error());
            auto path = scoped_path(call, scope_);
            if (!path)
                return reject(call, path.error());
            answer_in_task(std::move(call),
                           [path = *path, parents = recursive->value_or(false),
                            mode = mode->value_or(0777)](const CommandInvocation&) -> Result<Json> {
                               auto made = make_folder_without_links(path.opened, mode, parents);
                               if (!made)
                                   return failed("create directory", path, made.error());
                               return Json(nullptr);
                           });
        });
        scoped("read_dir", [](const CommandInvocation&, const ScopedPath& path) -> Result<Json> {
            return list_folder(path);
        });
        add_command("read_file", [this](CommandInvocation call) {
            auto path = scoped_path(call, scope_);
            if (!path)
                return reject(call, path.error());
            // Spawned directly instead of through answer_in_task, so the bytes go back as a raw
            // answer rather than as JSON.
            app_handle_from_invoke(call).tasks().spawn([call, path = *path] {
                auto bytes = read_whole_file(path);
                respond_to_invoke(call.resolver, bytes
                                                     ? InvokeAnswer::success_raw(std::move(*bytes))
                                                     : invoke_error_from_string(bytes.error()));
            });
        });
        scoped("read_text_file",
               [](const CommandInvocation&, const ScopedPath& path) -> Result<Json> {
                   auto bytes = read_whole_file(path);
                   if (!bytes)
                       return std::move(bytes).take_error();
                   return Json(kestrune::platform::utf8_lossy(*bytes));
               });
        scoped("read_text_file_lines",
               [](const CommandInvocation& call, const ScopedPath& path) -> Result<Json> {
                   // The file is opened now, so an open error rejects this call; lines are read
                   // only by read_text_file_lines_next.
                   auto fd = open_to_read(path);
                   if (!fd)
                       return std::move(fd).take_error();
                   auto reader = std::make_shared<LineReader>(path, std::move(*fd));
                   return Json(app_handle_from_invoke(call).resources().add(std::move(reader)));
               });
        add_command("read_text_file_lines_next", [](CommandInvocation call) {
            auto rid = parse_u32_arg(call, "rid");
            if (!rid)
                return reject(call, rid.error());
            // An id with no LineReader behind it is rejected.
            auto reader = app_handle_from_invoke(call).resources().get<LineReader>(*rid);
            if (!reader)
                return reject(call, "resource id " + std::to_string(*rid) + " is invalid");
            answer_in_task(std::move(call), [reader, rid = *rid](const CommandInvocation& call) {
                auto line = reader->next();
                // The resource is closed on a read error or at the end, so a later call with that
                // id is rejected. The task's shared_ptr keeps the reader alive until the task
                // returns.
                if (!line || !*line)
                    app_handle_from_invoke(call).resources().close(rid);
                if (!line)
                    return Result<Json>(std::move(line).take_error());
                if (!*line)
                    return Result<Json>(Json{{"line", nullptr}, {"done", true}});
                return Result<Json>(
                    Json{{"line", kestrune::platform::utf8_lossy(**line)}, {"done", false}});
            });
        });
    }

    // The folder's entries; a link is listed as a link, without looking at what it names.
    static Result<Json> list_folder(const ScopedPath& path) {
        // O_DIRECTORY makes a path that is not a folder fail here rather than later in readdir.
        auto fd = open_without_links(path.opened, O_RDONLY | O_DIRECTORY);
        if (!fd)
            return failed("read directory", path, fd.error());
        DIR* folder = ::fdopendir(fd->get());
        if (!folder)
            return failed("read directory", path, os_error_text(errno));
        // The folder stream now owns the descriptor and closes it.
        std::unique_ptr<DIR, int (*)(DIR*)> owned(folder, ::closedir);
        // Released only after the DIR owner exists, so closedir alone closes the descriptor, once.
        static_cast<void>(fd->release());
        Json listing = Json::array();
        for (;;) {
            // errno is cleared before each readdir, so a null result with errno still zero means
            // the end, and anything else means a read error.
            errno = 0;
            const dirent* entry = ::readdir(folder);
            if (!entry)
                break;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat attributes {};
            // Stats the entry relative to the open folder without following links. If that fails,
            // all three flags are false but the name is still listed.
            bool known =
                ::fstatat(::dirfd(folder), entry->d_name, &attributes, AT_SYMLINK_NOFOLLOW) == 0;
            listing.push_back(Json{{"name", kestrune::platform::utf8_lossy(std::string(name))},
                                   {"isDirectory", known && S_ISDIR(attributes.st_mode)},
                                   {"isFile", known && S_ISREG(attributes.st_mode)},
                                   {"isSymlink", known && S_ISLNK(attributes.st_mode)}});
        }
        if (errno != 0)
            return failed("read directory", path, os_error_text(errno));
        return listing;
    }

    // The fs scope taken from the context's access settings at registration.
    Json scope_;
};

} // namespace

std::unique_ptr<Plugin> make_fs_plugin() {
    return std::make_unique<FsPlugin>();
}

} // namespace aerie::plugins
