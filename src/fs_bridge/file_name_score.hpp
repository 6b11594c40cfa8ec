#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::fs_bridge {

// A file-name query: lower-cased, and split into its words.
struct NameQuery {
    std::string lowered;
    std::vector<std::string> tokens;
};

NameQuery make_name_query(std::string_view raw_query);

// Score meaning that the file does not match.
inline constexpr std::int32_t no_match = -1;

// Ranks a file for a query with at least one token: every token must occur in the name or the
// path; an exact name, a name that begins with the query, capital initials that spell it and
// tokens in name and path raise the score; long names and deep paths lower it.
std::int32_t file_name_score(std::string_view name, std::string_view relative_path,
                             const NameQuery& query);

} // namespace kestrune::fs_bridge
