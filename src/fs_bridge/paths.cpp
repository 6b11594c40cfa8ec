/*
 * Wraps stat and mkdir to test paths, join them, find their parent and build a chain of folders.
 * create_folder_tree tries the target first. Only when mkdir reports a missing parent (ENOENT)
 * does it climb with parent_folder, build the parents by recursion and try the target again.
 * make_folder counts a folder already standing as made, so existing folders are fine.
 */
#include "fs_bridge/paths.hpp"

#include "platform/os_error.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace kestrune::fs_bridge {
namespace {

bool is_folder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir that counts a folder already standing at `path` as success.
int make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0)
        return 0;
    // Saved here because is_folder then runs stat, which can change errno.
    int failure = errno;
    // A file, not a folder, standing at the path keeps the mkdir failure.
    return is_folder(path) ? 0 : failure;
}

} // namespace

std::string join_path(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    // An empty folder gives just the name, with no leading "/".
    if (!joined.empty() && joined.back() != '/')
        joined.push_back('/');
    joined.append(name);
    return joined;
}

bool path_exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string parent_folder(std::string_view path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    // Trailing slashes are skipped but a lone "/" is kept: "a/b//" gives end 3, the last '/' at 1
    // and parent "a"; "/a" gives "/"; "/" and an empty path give an empty text.
    std::size_t slash = path.rfind('/', end - (end > 0 ? 1 : 0));
    if (end == 0 || slash == std::string_view::npos)
        return "";
    std::size_t parent_end = slash;
    while (parent_end > 0 && path[parent_end - 1] == '/')
        --parent_end;
    if (parent_end == 0)
        return path[0] == '/' && end > 1 ? "/" : "";
    return std::string(path.substr(0, parent_end));
}

aerie::Status create_folder_tree(const std::string& path) {
    if (path.empty())
        return aerie::success();
    int failure = make_folder(path);
    if (failure == 0)
        return aerie::success();
    // Any other failure, such as a refused permission, is final.
    if (failure != ENOENT)
        return aerie::error(platform::os_error_text(failure));
    std::string parent = parent_folder(path);
    // A bare name has no parent to build, so the missing-entry error is returned.
    if (parent.empty() || parent == path)
        return aerie::error(platform::os_error_text(failure));
    if (auto made = create_folder_tree(parent); !made)
        return made;
    failure = make_folder(path);
    if (failure != 0)
        return aerie::error(platform::os_error_text(failure));
    return aerie::success();
}

} // namespace kestrune::fs_bridge
