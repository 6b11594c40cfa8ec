#pragma once

#include "framework/core/result.hpp"
#include "fs_bridge/file_entry.hpp"

#include <optional>
#include <string>
#include <vector>

// The file work of the vault's file commands, on paths used exactly as the page sent them.
// Every failure of the system is the I/O error text.
namespace kestrune::fs_bridge {

// How a file's bytes travel to and from the page.
enum class ContentEncoding { utf8_text, base64 };

// Base64 when the selector, lower-cased, is "base64"; UTF-8 text for anything else or none.
ContentEncoding content_encoding(const std::optional<std::string>& selector);

// The entries of a folder in the system's order, without "." and "..".
aerie::Result<std::vector<FileEntry>> read_dir(const std::string& dir_path);

// Writes the whole file, creating missing parent folders first. An existing regular file is
// replaced at once by a fully written new one, so a failed write never leaves it cut short; a
// file with several hard links keeps them and gets the new content in place, once the whole
// content has been written beside it.
aerie::Status write_file(const std::string& file_path, const std::string& content,
                         ContentEncoding encoding);

aerie::Status create_dir(const std::string& dir_path);

// False when nothing is there; a folder goes with everything inside it.
aerie::Result<bool> delete_item(const std::string& target_path);

// False when the source is not there; missing parent folders of the destination are made.
aerie::Result<bool> move_item(const std::string& src_path, const std::string& dest_path);

} // namespace kestrune::fs_bridge
