#pragma once

#include "framework/core/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace kestrune::platform {

// One piece of a file's new content, written where it goes; the error is the I/O error text.
using PutPiece = std::function<aerie::Status(std::string_view piece)>;
// A file's new content, handed to `put` in order, piece by piece. Its error is its own (the
// content could not be made whole) or the first one `put` gave; what was put is then dropped.
using FileContent = std::function<aerie::Status(const PutPiece& put)>;

// All of `bytes` as one piece.
FileContent whole_content(std::string_view bytes);

struct AtomicWriteOptions {
    // The new file's mode. Unset: an existing file keeps its mode (and, where allowed, its
    // owner); a new file gets 0666 less the umask (which is never changed).
    std::optional<mode_t> mode;
};

// Makes the names created, renamed or removed in the folder of `file` durable; `file_fd` is
// open on a file of that file system.
aerie::Status sync_folder(const std::filesystem::path& file, int file_fd);

// Replaces the file at `target` with `bytes` so that readers see the old content or the new,
// never a part: the bytes go to a new file in the same folder, which is flushed to disk and
// then renamed over the target, and the folder is flushed too, so that the new content is
// there to stay once this succeeds. A link at `target` is followed, so the file it names is
// the one replaced. On failure the target is untouched and the error is the I/O error text.
aerie::Status write_file_atomically(const std::filesystem::path& target, const FileContent& content,
                                    const AtomicWriteOptions& options = {});
aerie::Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                    const AtomicWriteOptions& options = {});

// Replaces the content of the file at `target` itself (a link at `target` is followed), so
// that every hard link to it sees the new bytes. The bytes are first written to a new file
// beside it (".<name>.<six letters>", owner-only) and flushed with its name, so that a write
// that cannot be done whole (no space, a size limit) fails before the file is touched; then
// the file's space is reserved and the bytes are written over its content, which is cut to
// their length and flushed. Only then is the copy beside it removed: a crash before that leaves
// the whole new content in the copy. A failure in the second step (an error of the disk, say)
// leaves the new bytes written so far followed by the rest of the old content.
aerie::Status rewrite_file_in_place(const std::filesystem::path& target,
                                    const FileContent& content);

} // namespace kestrune::platform
