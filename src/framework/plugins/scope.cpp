#include "framework/plugins/scope.hpp"

#include <array>

namespace aerie::plugins {
namespace {

namespace fs = std::filesystem;

// The path made absolute, with the links of its existing part resolved and "." and ".."
// removed, each ".." after the link it follows. When resolving fails (a folder on the way
// cannot be searched), the lexical form, whose opening fails the same way.
fs::path resolved(const fs::path& path) {
    std::error_code failure;
    fs::path absolute = fs::absolute(path, failure);
    if (failure)
        absolute = path;
    fs::path canonical = fs::weakly_canonical(absolute, failure);
    fs::path normal = failure ? absolute.lexically_normal() : canonical;
    // "folder/" names the folder itself.
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// An entry: a folder, named with a variable and taken literally, and the glob pattern that
// the rest of the path must match below it ("" for the folder itself, "/**" for all below).
struct ScopeEntry {
    std::string folder;
    std::string pattern;
};

Result<ScopeEntry> scope_entry(std::string_view entry, const AppPaths& paths) {
    std::size_t glob_start = entry.find_first_of("*?");
    std::size_t folder_end =
        glob_start == std::string_view::npos ? entry.size() : entry.rfind('/', glob_start);
    if (folder_end == std::string_view::npos)
        folder_end = 0;
    auto folder = resolve_path_variables(entry.substr(0, folder_end), paths);
    if (!folder)
        return std::move(folder).take_error();
    std::string folder_text = resolved(*folder).string();
    std::string_view rest = entry.substr(folder_end);
    if (folder_text.ends_with('/') && rest.starts_with('/'))
        rest.remove_prefix(1);
    return ScopeEntry{std::move(folder_text), std::string(rest)};
}

bool path_matches_any(const Json& entries, const AppPaths& paths, std::string_view path) {
    if (!entries.is_array())
        return false;
    for (const auto& entry : entries) {
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string())
            continue;
        auto parsed = scope_entry(entry["path"].get<std::string>(), paths);
        if (parsed && path.starts_with(parsed->folder) &&
            glob_matches(parsed->pattern, path.substr(parsed->folder.size()), true))
            return true;
    }
    return false;
}

} // namespace

bool glob_matches(std::string_view pattern, std::string_view text, bool literal_separator) {
    // Iterative matching with one back-tracking point per star kind.
    std::size_t p = 0, t = 0;
    std::size_t star_p = std::string_view::npos, star_t = 0;
    bool star_crosses = false;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star_crosses = !literal_separator || (p + 1 < pattern.size() && pattern[p + 1] == '*');
            p += pattern.compare(p, 2, "**") == 0 ? 2 : 1;
            star_p = p;
            star_t = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == text[t] ||
                    (pattern[p] == '?' && !(literal_separator && text[t] == '/')))) {
            ++p;
            ++t;
        } else if (star_p != std::string_view::npos && (star_crosses || text[star_t] != '/')) {
            p = star_p;
            t = ++star_t;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::optional<Result<fs::path>> app_folder(std::string_view name, const AppPaths& paths) {
    if (name == "appConfig")
        return paths.config_dir();
    if (name == "appData")
        return paths.data_dir();
    if (name == "appLocalData")
        return paths.local_data_dir();
    if (name == "appCache")
        return paths.cache_dir();
    if (name == "appLog")
        return paths.log_dir();
    return std::nullopt;
}

Result<fs::path> resolve_path_variables(std::string_view path, const AppPaths& paths) {
    using Folder = Result<fs::path> (AppPaths::*)() const;
    static constexpr std::array<std::pair<std::string_view, Folder>, 5> variables = {{
        {"$APPCONFIG", &AppPaths::config_dir},
        {"$APPDATA", &AppPaths::data_dir},
        {"$APPLOCALDATA", &AppPaths::local_data_dir},
        {"$APPCACHE", &AppPaths::cache_dir},
        {"$APPLOG", &AppPaths::log_dir},
    }};
    for (const auto& [name, folder] : variables) {
        if (!path.starts_with(name))
            continue;
        std::string_view rest = path.substr(name.size());
        if (!rest.empty() && rest.front() != '/')
            continue;
        auto base = (paths.*folder)();
        if (!base)
            return base;
        return rest.empty() ? *base : *base / fs::path(rest).relative_path();
    }
    return fs::path(path);
}

Result<fs::path> resolve_in_fs_scope(const Json& scope, const AppPaths& paths,
                                     const fs::path& path) {
    auto refused = [&] { return error("forbidden path: " + path.string()); };
    // The system reads a path only up to a NUL byte: such a path names something other than
    // what it says.
    if (path.native().find('\0') != std::string::npos)
        return refused();
    fs::path target = resolved(path);
    if (!scope.is_object() ||
        !path_matches_any(scope.value("allow", Json()), paths, target.native()) ||
        path_matches_any(scope.value("deny", Json()), paths, target.native()))
        return refused();
    return target;
}

bool url_in_scope(const Json& scope, std::string_view url) {
    auto matches = [&](const char* list) {
        if (!scope.is_object() || !scope.contains(list) || !scope[list].is_array())
            return false;
        for (const auto& entry : scope[list])
            if (entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
                glob_matches(entry["url"].get<std::string>(), url, false))
                return true;
        return false;
    };
    return matches("allow") && !matches("deny");
}

} // namespace aerie::plugins
