#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::fs_bridge {

// Reads ripgrep's output as it arrives when every path in it is followed by a NUL (ripgrep's
// `--null`), so that paths are taken whole, whatever they hold: file names here may contain ':'
// and line breaks, a NUL never. Two shapes of output are read:
// - the file list (`--files`): "path\0" for each file;
// - the matches of a search: "path\0rest\n" for each matching line, where the rest is
//   "number:text"; a "\r" before the "\n" is dropped, and the last line needs no "\n".
// A match line that carries no NUL (ripgrep's warning that it stopped reading a binary file)
// is no record. Since it ends in a line break, as a path holding one can, the path of the next
// record is the longest part of what stands before its NUL, beginning the text or just after a
// line break, that names an entry; when none does, the part after the last line break.
// Records are handed on as text (invalid UTF-8 replaced by U+FFFD); empty paths are skipped.
class RipgrepOutputReader {
public:
    enum class Shape { file_list, matches };
    struct Record {
        std::string_view path;
        // The rest of a match's line; empty in a file list.
        std::string_view rest;
    };
    using OnRecord = std::function<void(const Record&)>;
    // Whether a path exactly as ripgrep printed it names an entry.
    using PathExists = std::function<bool(std::string_view)>;

    RipgrepOutputReader(Shape shape, OnRecord on_record, PathExists path_exists = {});

    void feed(std::string_view bytes);
    // Hands on a last match line that did not end with "\n".
    void finish();

    // How many records were handed on.
    std::size_t records() const { return records_; }

private:
    // The text of `bytes` before the next `end` (joined to what earlier pieces left), which is
    // taken off them with the `end`; or nothing, all of `bytes` being kept for later.
    std::optional<std::string_view> take_until(char end, std::string_view& bytes);
    void end_path(std::string_view printed);
    void end_rest(std::string_view rest);
    std::string_view path_of(std::string_view printed) const;
    void hand_on(std::string_view path, std::string_view rest);

    Shape shape_;
    OnRecord on_record_;
    PathExists path_exists_;
    bool in_rest_ = false;
    // The part of a path or of a rest that an earlier piece of output ended inside.
    std::string partial_;
    // The path of the match whose rest is being read.
    std::string path_;
    std::size_t records_ = 0;
};

} // namespace kestrune::fs_bridge
