#pragma once

#include "framework/core/result.hpp"

#include <string>
#include <string_view>

// Path rules shared by the vault commands. Paths are texts used exactly as the page sent them.
namespace kestrune::fs_bridge {

// `folder` and `name` joined by "/", with no separator added when `folder` already ends in one.
std::string join_path(std::string_view folder, std::string_view name);

// Whether the system can read the attributes of `path`, following links. A path whose
// attributes cannot be read, for whatever reason, counts as missing.
bool path_exists(const std::string& path);

// `path` without its last component ("" for a bare name; "/" for a name at the root).
std::string parent_folder(std::string_view path);

// Creates `path` and every missing folder above it; existing folders are fine. Folders made
// before a failure stay. The error is the I/O error text.
aerie::Status create_folder_tree(const std::string& path);

} // namespace kestrune::fs_bridge
