#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/plugins/command_plugin.hpp"
#include "framework/plugins/plugin_factories.hpp"
#include "framework/plugins/scope.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"

#include <fstream>
#include <sys/stat.h>

namespace aerie::plugins {
namespace {

namespace fs = std::filesystem;
using kestrune::platform::os_error_text;

// The folders a call may name as its base ("options": {"baseDir": ...}).
Result<fs::path> base_dir(const std::string& name, const AppPaths& paths) {
    if (auto folder = app_folder(name, paths))
        return *folder;
    return error("unknown base directory `" + name + "`");
}

// The call's path with its base folder or variable resolved, checked against the scope.
Result<fs::path> scoped_path(const CommandInvocation& call, const Json& scope) {
    auto given = parse_string_arg(call, "path");
    if (!given)
        return std::move(given).take_error();
    const AppPaths& paths = app_handle_from_invoke(call).paths();
    Result<fs::path> path = fs::path(*given);
    if (auto base = text_member(call_options(call), "baseDir")) {
        auto folder = base_dir(*base, paths);
        if (!folder)
            return folder;
        path = *folder / *given;
    } else {
        path = resolve_path_variables(*given, paths);
    }
    if (!path)
        return path;
    if (auto allowed = check_fs_scope(scope, paths, *path); !allowed)
        return std::move(allowed).take_error();
    return path;
}

Result<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return error("failed to open file at path: " + path.string() +
                     " with error: " + os_error_text(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return error("failed to read file at path: " + path.string() +
                     " with error: " + os_error_text(errno));
    return bytes;
}

// An open text file read line by line.
struct LineReader {
    std::ifstream in;
};

using ScopedBody = std::function<Result<Json>(const CommandInvocation&, const fs::path&)>;

// Reads and creates files and folders inside the application's own folders, as the fs scope
// allows.
class FsPlugin final : public CommandPlugin {
public:
    FsPlugin() : CommandPlugin("fs") {}

private:
    // A command on one path: the scope check, then `body` as a task.
    void scoped(std::string name, ScopedBody body) {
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
        scope_ = context.access.global_scope("fs");
        scoped("exists", [](const CommandInvocation&, const fs::path& path) -> Result<Json> {
            struct stat attributes;
            return Json(::stat(path.c_str(), &attributes) == 0);
        });
        scoped("mkdir", [](const CommandInvocation& call, const fs::path& path) -> Result<Json> {
            const Json& options = call_options(call);
            bool recursive = options.value("recursive", false);
            mode_t mode = options.contains("mode") && options["mode"].is_number_unsigned()
                              ? options["mode"].get<mode_t>()
                              : 0777;
            if (recursive) {
                std::error_code failure;
                fs::create_directories(path, failure);
                if (failure)
                    return error("failed to create directory at path: " + path.string() +
                                 " with error: " + os_error_text(failure));
                return Json(nullptr);
            }
            if (::mkdir(path.c_str(), mode) != 0)
                return error("failed to create directory at path: " + path.string() +
                             " with error: " + os_error_text(errno));
            return Json(nullptr);
        });
        scoped("read_dir", [](const CommandInvocation&, const fs::path& path) -> Result<Json> {
            std::error_code failure;
            fs::directory_iterator entries(path, failure);
            if (failure)
                return error("failed to read directory at path: " + path.string() +
                             " with error: " + os_error_text(failure));
            Json listing = Json::array();
            for (const auto& entry : entries) {
                std::error_code ignored;
                listing.push_back(
                    Json{{"name", kestrune::platform::utf8_lossy(entry.path().filename().string())},
                         {"isDirectory", entry.is_directory(ignored)},
                         {"isFile", entry.is_regular_file(ignored)},
                         {"isSymlink", entry.is_symlink(ignored)}});
            }
            return listing;
        });
        add_command("read_file", [this](CommandInvocation call) {
            auto path = scoped_path(call, scope_);
            if (!path)
                return reject(call, path.error());
            app_handle_from_invoke(call).tasks().spawn([call, path = *path] {
                auto bytes = read_whole_file(path);
                respond_to_invoke(call.resolver, bytes
                                                     ? InvokeAnswer::success_raw(std::move(*bytes))
                                                     : invoke_error_from_string(bytes.error()));
            });
        });
        scoped("read_text_file",
               [](const CommandInvocation&, const fs::path& path) -> Result<Json> {
                   auto bytes = read_whole_file(path);
                   if (!bytes)
                       return std::move(bytes).take_error();
                   return Json(kestrune::platform::utf8_lossy(*bytes));
               });
        scoped("read_text_file_lines",
               [](const CommandInvocation& call, const fs::path& path) -> Result<Json> {
                   auto reader = std::make_shared<LineReader>();
                   reader->in.open(path, std::ios::binary);
                   if (!reader->in)
                       return error("failed to open file at path: " + path.string() +
                                    " with error: " + os_error_text(errno));
                   return Json(app_handle_from_invoke(call).resources().add(std::move(reader)));
               });
        add_command("read_text_file_lines_next", [](CommandInvocation call) {
            auto rid = parse_u32_arg(call, "rid");
            if (!rid)
                return reject(call, rid.error());
            auto reader = app_handle_from_invoke(call).resources().get<LineReader>(*rid);
            if (!reader)
                return reject(call, "resource id " + std::to_string(*rid) + " is invalid");
            answer_in_task(std::move(call), [reader, rid = *rid](const CommandInvocation& call) {
                std::string line;
                if (std::getline(reader->in, line)) {
                    if (line.ends_with('\r'))
                        line.pop_back();
                    return Result<Json>(
                        Json{{"line", kestrune::platform::utf8_lossy(line)}, {"done", false}});
                }
                app_handle_from_invoke(call).resources().close(rid);
                return Result<Json>(Json{{"line", nullptr}, {"done", true}});
            });
        });
    }

    Json scope_;
};

} // namespace

std::unique_ptr<Plugin> make_fs_plugin() {
    return std::make_unique<FsPlugin>();
}

} // namespace aerie::plugins
