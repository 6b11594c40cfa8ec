#include "fs_bridge/file_operations.hpp"

#include "fs_bridge/base64.hpp"
#include "fs_bridge/paths.hpp"
#include "platform/atomic_file.hpp"
#include "platform/os_error.hpp"
#include "platform/unicode_case.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace kestrune::fs_bridge {
namespace {

using platform::last_os_error_text;
using platform::os_error_text;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

std::string utf8_error_text(const platform::Utf8Error& fault) {
    if (fault.invalid_length)
        return "invalid utf-8 sequence of " + std::to_string(*fault.invalid_length) +
               " bytes from index " + std::to_string(fault.offset);
    return "incomplete utf-8 byte sequence from index " + std::to_string(fault.offset);
}

bool entry_is_folder(const std::string& path, unsigned char type) {
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A file larger than the machine's memory and swap together can never be held; such a read is
// refused as the system refuses the allocation, before any of it is tried.
bool fits_in_memory(std::uint64_t bytes) {
    struct sysinfo machine;
    if (sysinfo(&machine) != 0)
        return true;
    std::uint64_t total =
        (static_cast<std::uint64_t>(machine.totalram) + machine.totalswap) * machine.mem_unit;
    return bytes < total;
}

// Reads to the end into a buffer one byte larger than the size the file had when opened, so
// that the end shows without a second buffer; a file that has grown since is read on into a
// buffer of twice the size. The error is the I/O error text, or the allocation error's.
aerie::Result<platform::PageBuffer> read_all(int fd, std::size_t expected) {
    auto bytes = platform::PageBuffer::allocate(expected + 1);
    if (!bytes)
        return aerie::error(os_error_text(ENOMEM));
    std::size_t held = 0;
    for (;;) {
        if (held == bytes->size() && !bytes->grow_to(bytes->size() * 2))
            return aerie::error(os_error_text(ENOMEM));
        ssize_t n = read(fd, bytes->data() + held, bytes->size() - held);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return aerie::error(last_os_error_text());
        }
        if (n == 0) {
            bytes->shrink_to(held);
            return std::move(*bytes);
        }
        held += static_cast<std::size_t>(n);
    }
}

// Opens a file to be read whole: a regular file, also through links. A folder is the system's
// refusal to read it; anything else (a pipe, a socket, a device) may never end or never answer,
// and is refused before it is opened.
aerie::Result<platform::UniqueFd> open_whole_file(const std::string& file_path, struct stat& info) {
    auto refusal = [&]() -> aerie::Error {
        if (S_ISDIR(info.st_mode))
            return aerie::error(os_error_text(EISDIR));
        return aerie::error("Not a regular file: " + file_path);
    };
    if (stat(file_path.c_str(), &info) != 0)
        return aerie::error("File does not exist: " + file_path);
    if (!S_ISREG(info.st_mode))
        return refusal();
    // Without blocking, in case something else stands at the path by the time it is opened.
    platform::UniqueFd file(open(file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file)
        return aerie::error(last_os_error_text());
    if (fstat(file.get(), &info) != 0)
        return aerie::error(last_os_error_text());
    if (!S_ISREG(info.st_mode))
        return refusal();
    return file;
}

// Writes into whatever stands at the path (a device or a pipe) the way a plain open does.
aerie::Status write_in_place(const std::string& path, std::string_view bytes) {
    platform::UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file)
        return aerie::error(last_os_error_text());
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
}

aerie::Status replace_file(const std::string& path, std::string_view bytes) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            return write_in_place(path, bytes);
        // A file that may not be opened for writing stays refused, although its folder would
        // let a new file be renamed over it.
        if (S_ISREG(info.st_mode) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return aerie::error(last_os_error_text());
        // A new file renamed over one of several names would leave the others with the old
        // text.
        if (S_ISREG(info.st_mode) && info.st_nlink > 1)
            return platform::rewrite_file_in_place(path, bytes);
    }
    return platform::write_file_atomically(path, bytes);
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

aerie::Result<platform::PageBuffer> read_file_bytes(const std::string& file_path) {
    struct stat info;
    auto file = open_whole_file(file_path, info);
    if (!file)
        return std::move(file).take_error();
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (!fits_in_memory(size))
        return aerie::error(os_error_text(ENOMEM));
    return read_all(file->get(), static_cast<std::size_t>(size));
}

aerie::Result<platform::PageBuffer> read_text_file(const std::string& file_path) {
    auto bytes = read_file_bytes(file_path);
    if (!bytes)
        return bytes;
    if (auto fault = platform::first_utf8_error({bytes->data(), bytes->size()}))
        return aerie::error(utf8_error_text(*fault));
    return bytes;
}

aerie::Status write_file(const std::string& file_path, const std::string& content,
                         ContentEncoding encoding) {
    if (auto made = create_folder_tree(parent_folder(file_path)); !made)
        return made;
    if (encoding == ContentEncoding::utf8_text)
        return replace_file(file_path, content);
    auto decoded = base64_decode(platform::trim_unicode(content));
    if (!decoded)
        return std::move(decoded).take_error();
    return replace_file(file_path, *decoded);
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
