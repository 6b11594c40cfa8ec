#pragma once

#include "framework/core/json.hpp"

#include <string>
#include <vector>

namespace kestrune::fs_bridge {

// One entry of a folder listing.
struct FileEntry {
    std::string name;
    // The listed folder's path as given, joined with `name`.
    std::string path;
    // True only for a real folder; a link to a folder is not one.
    bool is_directory = false;
};

// The object {"name", "path", "isDirectory"}, keys in that order.
aerie::OrderedJson to_json(const FileEntry& entry);
aerie::OrderedJson to_json(const std::vector<FileEntry>& entries);

} // namespace kestrune::fs_bridge
