/*
 * Turns folder-listing entries into the ordered JSON sent to the page: one object per entry, and
 * an array of those objects for a list, in the vector's order.
 */
#include "fs_bridge/file_entry.hpp"

namespace kestrune::fs_bridge {

aerie::OrderedJson to_json(const FileEntry& entry) {
    aerie::OrderedJson object = aerie::OrderedJson::object();
    object["name"] = entry.name;
    object["path"] = entry.path;
    object["isDirectory"] = entry.is_directory;
    return object;
}

aerie::OrderedJson to_json(const std::vector<FileEntry>& entries) {
    aerie::OrderedJson list = aerie::OrderedJson::array();
    for (const auto& entry : entries)
        list.push_back(to_json(entry));
    return list;
}

} // namespace kestrune::fs_bridge
