/*
 * Serializes hits as an ordered JSON array. Each object carries the name and both paths, plus each
 * optional field only when it is set. name_from_path gives the last path component, which hits use
 * as their name.
 */
#include "fs_bridge/search_result.hpp"

namespace kestrune::fs_bridge {

aerie::OrderedJson to_json(const std::vector<SearchFileResult>& hits) {
    aerie::OrderedJson list = aerie::OrderedJson::array();
    for (const auto& hit : hits) {
        aerie::OrderedJson object = aerie::OrderedJson::object();
        object["name"] = hit.name;
        object["relativePath"] = hit.relative_path;
        object["fullPath"] = hit.full_path;
        // A set value of 0 is still written; only an unset one is left out.
        if (hit.line_number)
            object["lineNumber"] = *hit.line_number;
        if (hit.snippet)
            object["snippet"] = *hit.snippet;
        if (hit.is_content_match)
            object["isContentMatch"] = *hit.is_content_match;
        list.push_back(std::move(object));
    }
    return list;
}

std::string name_from_path(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // A path ending in "/" gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace kestrune::fs_bridge
