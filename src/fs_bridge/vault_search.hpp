#pragma once

#include "fs_bridge/search_result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::fs_bridge {

// The ripgrep programs tried in order: fixed install places first, then the name on PATH.
const std::vector<std::string>& ripgrep_candidates();

// What a query asks for: a content search for `text`, or a file-name search.
struct SearchMode {
    bool content = false;
    std::string text;
};

// "?text" and a quoted text ask for a content search; anything else, and a content search
// with nothing to look for, is a file-name search.
SearchMode choose_search_mode(std::string_view raw_query);

// A hit from one match of ripgrep's output: its path, and the rest of its line,
// "number:text"; none for a rest of another shape.
std::optional<SearchFileResult> parse_content_match(std::string_view path, std::string_view rest,
                                                    const std::string& vault_path);

// Searches the vault: a content search with ripgrep, or a ranked file-name search over
// ripgrep's file list, or over a walk of the vault when no candidate runs. At most `limit`
// hits; every failure gives fewer (or none).
std::vector<SearchFileResult>
search_vault(const std::string& vault_path, const std::string& raw_query, std::uint64_t limit,
             const std::vector<std::string>& candidates = ripgrep_candidates());

} // namespace kestrune::fs_bridge
