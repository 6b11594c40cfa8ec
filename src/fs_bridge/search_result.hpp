#pragma once

#include "framework/core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::fs_bridge {

// One hit of a vault search. A file-name hit leaves the three optional fields unset.
struct SearchFileResult {
    std::string name;
    std::string relative_path;
    std::string full_path;
    std::optional<std::uint64_t> line_number;
    std::optional<std::string> snippet;
    std::optional<bool> is_content_match;
};

// A file-name hit with its rank.
struct ScoredHit {
    SearchFileResult hit;
    std::int32_t score = 0;
};

// Keys in field order; unset optional fields are left out.
aerie::OrderedJson to_json(const std::vector<SearchFileResult>& hits);

// The text after the last "/" of `path`, or all of it.
std::string name_from_path(const std::string& path);

} // namespace kestrune::fs_bridge
