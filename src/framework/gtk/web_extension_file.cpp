/*
 * Gives WebKit a folder holding the web-process extension that is linked into the program, so the
 * extension can be loaded from disk. The image bytes lie between two linker symbols.
 * provide_web_extension first picks a base folder and checks it, then a subfolder named after a
 * hash of the image, and then the file inside it. The file is rewritten atomically only when its
 * contents differ from the image. It is checked once more before the folder is returned.
 */
#include "framework/gtk/web_extension_file.hpp"

#include "platform/atomic_file.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The image runs from the first of these symbols up to, but not including, the second;
// embedded_web_extension takes its length as end minus begin.
extern "C" const char aerie_webext_image_begin[];
extern "C" const char aerie_webext_image_end[];

namespace aerie::gtk {
namespace {

using kestrune::platform::UniqueFd;

constexpr const char* extension_file = "libaerie-webext.so";

std::string os_error(const std::string& what) {
    return what + ": " + kestrune::platform::last_os_error_text();
}

// FNV-1a, enough to tell builds apart in a folder name.
std::string fingerprint(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 0x100000001b3u;
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Emits 16 lowercase hex digits, highest nibble first: shift 60 reads bits 60–63 and shift 0
    // reads bits 0–3.
    for (int shift = 60; shift >= 0; shift -= 4)
        text.push_back(digits[(hash >> shift) & 0xf]);
    return text;
}

// Makes `folder` when it is missing, then makes sure that it is a folder (not a link) that
// belongs to this user and that no one else may change (`closed`: nor enter).
Status own_folder(const std::filesystem::path& folder, mode_t closed) {
    // EEXIST is accepted so that an existing path is judged by lstat below. lstat does not follow
    // links, so a symbolic link fails S_ISDIR.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return error(os_error("unable to make " + folder.string()));
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0)
        return error(os_error("unable to inspect " + folder.string()));
    // `closed` is the mask of bits that must be clear: 022 for the base folder, so others may
    // still enter it but not change it, and 077 for the extension's own folder.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & closed) != 0)
        return error(folder.string() + " is not a private folder of this user");
    return success();
}

bool holds_exactly(const std::filesystem::path& file, std::string_view image) {
    // O_NOFOLLOW makes a symbolic link fail to open, so a link never counts as holding the image.
    // The size is compared before any byte is read.
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info;
    if (!fd || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) != image.size())
        return false;
    std::string contents(image.size(), '\0');
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t got = read(fd.get(), contents.data() + done, contents.size() - done);
        // Interrupted reads are retried; an error, or an early end of file (zero bytes), means the
        // file does not hold the image.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return contents == image;
}

Result<std::filesystem::path> base_folder(const AppPaths& paths) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute runtime path is used; an unset, empty or relative one falls back to the
    // cache folder.
    if (runtime && runtime[0] == '/')
        return std::filesystem::path(runtime) / paths.identifier();
    return paths.cache_dir();
}

} // namespace

std::string_view embedded_web_extension() {
    return {aerie_webext_image_begin,
            static_cast<std::size_t>(aerie_webext_image_end - aerie_webext_image_begin)};
}

Result<std::filesystem::path> provide_web_extension(const AppPaths& paths, std::string_view image) {
    auto base = base_folder(paths);
    if (!base)
        return base;
    std::error_code failed;
    // The error is ignored here; own_folder then fails with its own message if the base folder
    // still cannot be made.
    std::filesystem::create_directories(base->parent_path(), failed);
    if (auto made = own_folder(*base, 022); !made)
        return std::move(made).take_error();
    const std::filesystem::path folder = *base / ("web-extension-" + fingerprint(image));
    if (auto made = own_folder(folder, 077); !made)
        return std::move(made).take_error();
    const std::filesystem::path file = folder / extension_file;
    // The file is written only when it is missing or differs from the image. Mode 0500 leaves it
    // readable and executable by its owner only.
    if (!holds_exactly(file, image))
        if (auto written = kestrune::platform::write_file_atomically(file, image, {.mode = 0500});
            !written)
            return error("unable to write " + file.string() + ": " + written.error());
    // This check runs after a write as well, so a write that reported success but left other
    // contents in place is still refused.
    if (!holds_exactly(file, image))
        return error(file.string() + " does not hold the program's web-process extension");
    return folder;
}

} // namespace aerie::gtk
