#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace aerie {

// A JSON object that names a member twice keeps only the last one once it is parsed. For a
// record whose reader must refuse that, this finds the first of its `listed` members that is
// named twice in the record the call reads: the object that the top-level object `json_text`
// holds under its last member `member`. Members not listed, and earlier values of `member`,
// do not count. Nothing when there is none or the text is not JSON.
std::optional<std::string> first_duplicate_member(std::string_view json_text,
                                                  std::string_view member,
                                                  std::span<const std::string_view> listed);

} // namespace aerie
