#pragma once

#include "fs_bridge/file_name_score.hpp"
#include "fs_bridge/search_result.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace kestrune::fs_bridge {

// Names of tool and build folders (and files) that the walk never enters or lists.
std::unordered_set<std::string> walker_skip_set();

// Walks `root` depth first in the system's listing order and appends a scored hit for every
// file whose name matches `query` (every file, unscored, when the query has no tokens; then at
// most 50). Hidden entries other than ".env.example", entries named in `skip` and folders that
// cannot be read are left out; no folder is read once 1000 hits are held. Links are followed
// once the tree's own folders are walked, and each real folder (device and inode) is read once
// only: under its own path when it lies in the tree, else under the first link to it.
void walk_for_file_names(const std::string& root, const std::unordered_set<std::string>& skip,
                         const NameQuery& query, std::vector<ScoredHit>& hits);

} // namespace kestrune::fs_bridge
