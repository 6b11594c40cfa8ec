#include "fs_bridge/file_operations.hpp"

#include "fs_bridge/base64.hpp"
#include "fs_bridge/paths.hpp"
#include "platform/atomic_file.hpp"
#include "platform/os_error.hpp"
#include "platform/unicode_case.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::fs_bridge {
namespace {

using platform::last_os_error_text;
using platform::os_error_text;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool entry_is_folder(const std::string& path, unsigned char type) {
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes into whatever stands at the path (a device or a pipe) the way a plain open does; the
// content is checked whole first (`check`), as nothing written there can be taken back.
aerie::Status write_in_place(const std::string& path, const platform::FileContent& content,
                             const std::function<aerie::Status()>& check) {
    if (check)
        if (auto checked = check(); !checked)
            return checked;
    platform::UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file)
        return aerie::error(last_os_error_text());
    return content([&](std::string_view bytes) -> aerie::Status {
        while (!bytes.empty()) {
            ssize_t n = write(file.get(), bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return aerie::error(last_os_error_text());
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return aerie::success();
    });
}

aerie::Status replace_file(const std::string& path, const platform::FileContent& content,
                           const std::function<aerie::Status()>& check = {}) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            return write_in_place(path, content, check);
        // A file that may not be opened for writing stays refused, although its folder would
        // let a new file be renamed over it.
        if (S_ISREG(info.st_mode) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return aerie::error(last_os_error_text());
        // A new file renamed over one of several names would leave the others with the old
        // text.
        if (S_ISREG(info.st_mode) && info.st_nlink > 1)
            return platform::rewrite_file_in_place(path, content);
    }
    return platform::write_file_atomically(path, content);
}

} // namespace

ContentEncoding content_encoding(const std::optional<std::string>& selector) {
    if (selector && platform::to_lower_unicode(*selector) == "base64")
        return ContentEncoding::base64;
    return ContentEncoding::utf8_text;
}

aerie::Result<std::vector<FileEntry>> read_dir(const std::string& dir_path) {
    if (!path_exists(dir_path))
        return aerie::error("Directory does not exist: " + dir_path);
    std::unique_ptr<DIR, DirCloser> dir(opendir(dir_path.c_str()));
    if (!dir)
        return aerie::error(last_os_error_text());
    std::vector<FileEntry> entries;
    // The listing ends at the first enumeration error: its entries cannot be named.
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..")
            continue;
        std::string path = join_path(dir_path, raw);
        bool folder = entry_is_folder(path, entry->d_type);
        std::string name = platform::utf8_lossy(raw);
        entries.push_back({name, join_path(dir_path, name), folder});
    }
    return entries;
}

aerie::Status write_file(const std::string& file_path, const std::string& content,
                         ContentEncoding encoding) {
    if (auto made = create_folder_tree(parent_folder(file_path)); !made)
        return made;
    if (encoding == ContentEncoding::utf8_text)
        return replace_file(file_path, platform::whole_content(content));
    // The text is decoded piece by piece straight into the new file; a fault part of the way
    // throws that file away.
    const std::string_view text = platform::trim_unicode(content);
    const auto check = [text] { return base64_check(text); };
    auto written = replace_file(
        file_path,
        [text](const platform::PutPiece& put) { return base64_decode_pieces(text, put); }, check);
    // A fault of the text is answered before any of the file: nothing is written for it.
    if (!written)
        if (auto checked = check(); !checked)
            return checked;
    return written;
}

aerie::Status create_dir(const std::string& dir_path) {
    return create_folder_tree(dir_path);
}

aerie::Result<bool> delete_item(const std::string& target_path) {
    struct stat info;
    if (stat(target_path.c_str(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode)) {
        // Links inside the tree, and a link standing at the path itself, are removed as
        // links; what they lead to is left alone.
        std::error_code failure;
        std::filesystem::remove_all(target_path, failure);
        if (failure)
            return aerie::error(os_error_text(failure));
        return true;
    }
    if (unlink(target_path.c_str()) != 0)
        return aerie::error(last_os_error_text());
    return true;
}

aerie::Result<bool> move_item(const std::string& src_path, const std::string& dest_path) {
    if (!path_exists(src_path))
        return false;
    if (auto made = create_folder_tree(parent_folder(dest_path)); !made)
        return std::move(made).take_error();
    if (rename(src_path.c_str(), dest_path.c_str()) != 0)
        return aerie::error(last_os_error_text());
    return true;
}

} // namespace kestrune::fs_bridge
