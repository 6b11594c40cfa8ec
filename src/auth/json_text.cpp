#include "auth/json_text.hpp"

namespace kestrune::auth {

std::optional<aerie::Json> parse_json_text(std::string_view text,
                                           const aerie::Json::parser_callback_t& callback) {
    // nlohmann's reader would skip the mark silently.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    auto value = aerie::Json::parse(text, callback, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace kestrune::auth
