/*
 * Finds a member named twice in one nested object by streaming the JSON text's keys through
 * scan_json instead of parsing it, since a parsed object keeps only one value per name.
 */
#include "framework/core/duplicate_members.hpp"

#include "framework/core/json_reader.hpp"

#include <algorithm>
#include <set>

namespace aerie {

std::optional<std::string> first_duplicate_member(std::string_view json_text,
                                                  std::string_view member,
                                                  std::span<const std::string_view> listed) {
    bool in_record = false;
    std::set<std::string, std::less<>> seen;
    std::optional<std::string> duplicate;
    // Keys at depth 1 are the top-level object's members; at depth 2 those of an object under
    // one of them.
    auto visit = [&](std::size_t depth, const std::string& key) {
        // Each new top-level key ends the current record; meeting `member` again starts over, so
        // only its last occurrence is checked.
        if (depth == 1) {
            in_record = key == member;
            if (in_record) {
                seen.clear();
                duplicate.reset();
            }
        } else if (depth == 2 && in_record && !duplicate &&
                   std::find(listed.begin(), listed.end(), key) != listed.end() &&
                   !seen.insert(key).second) {
            duplicate = key;
        }
    };
    // Text that fails to scan gives nothing, even if a duplicate was already seen before the
    // failure.
    if (!scan_json(json_text, visit))
        return std::nullopt;
    return duplicate;
}

} // namespace aerie
