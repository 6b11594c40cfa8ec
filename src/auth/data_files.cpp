/*
 * Helpers for small files in the application data folder. Each one takes an optional path and,
 * when it is empty, does nothing or returns none, so callers need not check first whether the
 * folder resolved.
 */
#include "auth/data_files.hpp"

#include "platform/atomic_file.hpp"
#include "platform/private_folder.hpp"
#include "platform/utf8.hpp"
#include "platform/whole_file.hpp"

#include <unistd.h>

namespace kestrune::auth {

OptionalPath app_data_file_path(const aerie::ApplicationHandle& app, std::string_view file_name) {
    auto folder = app.app_data_dir();
    if (!folder)
        return std::nullopt;
    return *folder / file_name;
}

std::optional<std::string> read_data_file(const OptionalPath& path) {
    if (!path)
        return std::nullopt;
    auto bytes = platform::read_whole_file(path->c_str());
    // Text that is not valid UTF-8 is treated like an unreadable file.
    if (!bytes || !platform::is_valid_utf8(*bytes))
        return std::nullopt;
    return std::move(*bytes);
}

void write_data_file(const OptionalPath& path, std::string_view bytes, FileAccess access) {
    if (!path)
        return;
    (void)platform::ensure_private_folder(path->parent_path());
    platform::AtomicWriteOptions options;
    // The usual files keep the default mode of AtomicWriteOptions.
    if (access == FileAccess::owner_only)
        options.mode = 0600;
    (void)platform::write_file_atomically(*path, bytes, options);
}

void delete_data_file(const OptionalPath& path) {
    if (path)
        (void)unlink(path->c_str());
}

} // namespace kestrune::auth
