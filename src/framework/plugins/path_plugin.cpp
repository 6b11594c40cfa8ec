/*
 * Implements the path plugin: commands that resolve the application's and the user's well-known
 * folders, and commands that work on path text with std::filesystem. register_commands wraps each
 * body, a plain function from call to Result<Json>, so its result is answered as soon as the
 * handler runs. directory_path maps a folder name to a location, trying app_folder first and then
 * home, system and XDG user folders. The other commands parse their arguments, work lexically
 * without touching the filesystem except resolve, which reads the current directory, and return a
 * string or a boolean.
 */
#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/plugins/command_plugin.hpp"
#include "framework/plugins/plugin_factories.hpp"
#include "framework/plugins/scope.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <unistd.h>

namespace aerie::plugins {
namespace {

namespace fs = std::filesystem;

// Passes an error through unchanged; for a folder "/home/u/.config/x" it gives "/home/u/.config".
Result<fs::path> parent_of(Result<fs::path> folder) {
    if (!folder)
        return folder;
    return folder->parent_path();
}

// g_get_user_special_dir returns null when the user folder is not configured, which becomes
// "unknown path".
Result<fs::path> special_dir(GUserDirectory which) {
    if (const char* dir = g_get_user_special_dir(which))
        return fs::path(dir);
    return error("unknown path");
}

Result<fs::path> below_home(const char* relative) {
    auto home = AppPaths::home_dir();
    if (!home)
        return home;
    return *home / relative;
}

// The folder a directory name of the page stands for.
Result<fs::path> directory_path(std::string_view name, const AppPaths& paths) {
    // app_folder is consulted first, so any name it recognises takes priority over every name
    // handled below.
    if (auto folder = app_folder(name, paths))
        return *folder;
    if (name == "config")
        return parent_of(paths.config_dir());
    // "data" and "localData" resolve to the same folder.
    if (name == "data" || name == "localData")
        return parent_of(paths.data_dir());
    if (name == "cache")
        return parent_of(paths.cache_dir());
    if (name == "home")
        return AppPaths::home_dir();
    if (name == "temp")
        return fs::path(g_get_tmp_dir());
    if (name == "font")
        return below_home(".local/share/fonts");
    if (name == "executable")
        return below_home(".local/bin");
    if (name == "runtime") {
        // Only an absolute value is used; an unset, empty or relative XDG_RUNTIME_DIR gives
        // "unknown path".
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
            return fs::path(runtime);
        return error("unknown path");
    }
    if (name == "resource") {
        std::error_code failure;
        // The link /proc/self/exe names the running executable, so "resource" is the folder that
        // holds it.
        fs::path exe = fs::read_symlink("/proc/self/exe", failure);
        if (failure)
            return error("unknown path");
        return exe.parent_path();
    }
    // Searched linearly by exact name; a name not found here or above falls to the final error.
    static constexpr std::array<std::pair<std::string_view, GUserDirectory>, 8> special = {{
        {"audio", G_USER_DIRECTORY_MUSIC},
        {"desktop", G_USER_DIRECTORY_DESKTOP},
        {"document", G_USER_DIRECTORY_DOCUMENTS},
        {"download", G_USER_DIRECTORY_DOWNLOAD},
        {"picture", G_USER_DIRECTORY_PICTURES},
        {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
        {"template", G_USER_DIRECTORY_TEMPLATES},
        {"video", G_USER_DIRECTORY_VIDEOS},
    }};
    for (const auto& [key, which] : special)
        if (key == name)
            return special_dir(which);
    return error("unknown directory `" + std::string(name) + "`");
}

Result<std::vector<std::string>> path_list(const CommandInvocation& call) {
    auto value = parse_json_arg(call, "paths");
    if (!value)
        return std::move(value).take_error();
    const Json& list = **value;
    // The whole list is refused if any item is not a string; for example ["a", 1] fails, and so
    // does a lone string.
    if (!list.is_array() ||
        !std::all_of(list.begin(), list.end(), [](const Json& item) { return item.is_string(); }))
        return error(invalid_args_text(call.message.command, "paths",
                                       json_mismatch(list, "a sequence of strings")));
    std::vector<std::string> paths;
    for (const auto& item : list)
        paths.push_back(item.get<std::string>());
    return paths;
}

// Examples: "" gives ".", "a/./b//c" gives "a/b/c", and "a/.." gives "."; a trailing slash is
// kept, so "a/b/" stays "a/b/".
std::string normalized(const std::string& path) {
    if (path.empty())
        return ".";
    std::string text = fs::path(path).lexically_normal().string();
    return text.empty() ? "." : text;
}

// The commands on path texts and the application's folders, answered at once.
class PathPlugin final : public CommandPlugin {
public:
    PathPlugin() : CommandPlugin("path") {}

private:
    using Body = Result<Json> (*)(const CommandInvocation&);

    void register_commands(const ApplicationContext&) override {
        // Body is a plain function pointer, so only captureless lambdas and static members fit;
        // each handler captures its own copy of the pointer.
        auto command = [this](std::string name, Body body) {
            add_command(std::move(name),
                        [body](CommandInvocation call) { answer(call, body(call)); });
        };
        command("resolve_directory", resolve_directory);
        command("resolve", resolve);
        command("normalize", [](const CommandInvocation& call) -> Result<Json> {
            auto path = parse_string_arg(call, "path");
            if (!path)
                return std::move(path).take_error();
            return Json(normalized(*path));
        });
        command("join", [](const CommandInvocation& call) -> Result<Json> {
            auto paths = path_list(call);
            if (!paths)
                return std::move(paths).take_error();
            std::string joined;
            // Empty items are skipped and "/" is put only between items, so a later absolute item
            // does not restart the path: ["a", "/b"] becomes "a//b" and then "a/b".
            for (const auto& p : *paths)
                if (!p.empty())
                    joined += (joined.empty() ? "" : "/") + p;
            return Json(normalized(joined));
        });
        command("dirname", [](const CommandInvocation& call) -> Result<Json> {
            auto path = parse_string_arg(call, "path");
            if (!path)
                return std::move(path).take_error();
            fs::path p(*path);
            // A trailing slash is dropped first, so "a/b/" gives "a"; "/a" gives "/", while "a"
            // and "/" have no parent and fail.
            if (p.has_relative_path() && p.filename().empty())
                p = p.parent_path();
            if (!p.has_relative_path() || p.parent_path().empty())
                return error("path has no parent: " + *path);
            return Json(p.parent_path().string());
        });
        command("extname", [](const CommandInvocation& call) -> Result<Json> {
            auto path = parse_string_arg(call, "path");
            if (!path)
                return std::move(path).take_error();
            // extension() includes the dot and is empty for names like ".bashrc"; "a." gives "."
            // and fails, and "a.tar.gz" gives "gz".
            std::string extension = fs::path(*path).extension().string();
            if (extension.size() < 2)
                return error("path has no extension: " + *path);
            return Json(extension.substr(1));
        });
        command("basename", [](const CommandInvocation& call) -> Result<Json> {
            auto path = parse_string_arg(call, "path");
            if (!path)
                return std::move(path).take_error();
            auto ext = parse_optional_arg(call, "ext");
            if (!ext)
                return std::move(ext).take_error();
            fs::path p(*path);
            // A trailing slash is skipped, so "a/b/" gives "b"; "/" still has no file name and
            // fails.
            if (p.filename().empty())
                p = p.parent_path();
            std::string name = p.filename().string();
            if (name.empty())
                return error("path has no file name: " + *path);
            // The suffix is cut only when it is strictly shorter than the name: ("a.txt", ".txt")
            // gives "a", while ("a.txt", "a.txt") stays "a.txt".
            if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext))
                name.resize(name.size() - (*ext)->size());
            return Json(name);
        });
        command("is_absolute", [](const CommandInvocation& call) -> Result<Json> {
            auto path = parse_string_arg(call, "path");
            if (!path)
                return std::move(path).take_error();
            return Json(fs::path(*path).is_absolute());
        });
    }

    static Result<Json> resolve_directory(const CommandInvocation& call) {
        auto directory = parse_string_arg(call, "directory");
        if (!directory)
            return std::move(directory).take_error();
        auto relative = parse_optional_arg(call, "path");
        if (!relative)
            return std::move(relative).take_error();
        // The folders come from the application the call belongs to.
        auto base = directory_path(*directory, app_handle_from_invoke(call).paths());
        if (!base)
            return std::move(base).take_error();
        fs::path result = *base;
        // relative_path strips any root, so the path always stays below the base: base "/home/u"
        // with "/x/y" gives "/home/u/x/y".
        if (*relative && !(*relative)->empty())
            result /= fs::path(**relative).relative_path();
        return Json(result.string());
    }

    static Result<Json> resolve(const CommandInvocation& call) {
        auto paths = path_list(call);
        if (!paths)
            return std::move(paths).take_error();
        std::error_code failure;
        // The result starts from the process's current directory, and an absolute item replaces
        // everything before it: with "/w" as the current directory, ["a", "/b", "c"] gives "/b/c".
        fs::path result = fs::current_path(failure);
        if (failure)
            return error(failure.message());
        for (const auto& p : *paths)
            result /= p;
        std::string text = result.lexically_normal().string();
        // Only a trailing slash left by normalisation is removed, and "/" itself is kept: ["a/"]
        // gives "/w/a".
        if (text.size() > 1 && text.ends_with('/'))
            text.pop_back();
        return Json(text);
    }
};

} // namespace

std::unique_ptr<Plugin> make_path_plugin() {
    return std::make_unique<PathPlugin>();
}

} // namespace aerie::plugins
