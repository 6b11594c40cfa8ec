/*
 * Counts bracket nesting in one pass without parsing, ignoring brackets inside strings and escaped
 * quotes; a closer at depth zero is ignored. With limit 2, "[[[" returns true at the third
 * bracket.
 */
#include "kragent/json_depth.hpp"

namespace kestrune::kragent {

bool exceeds_json_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace kestrune::kragent
