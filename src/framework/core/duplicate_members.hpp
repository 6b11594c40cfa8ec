#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace aerie {

// A JSON object that names a member twice keeps only the last one once it is parsed. For a
// record whose reader must refuse that, this finds the first member named twice in the
// object that the top-level object `json_text` holds under `member` (the last such member,
// as parsing keeps). Nothing when there is none or the text is not an object.
std::optional<std::string> first_duplicate_member(std::string_view json_text,
                                                  std::string_view member);

} // namespace aerie
