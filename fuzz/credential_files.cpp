// The sign-in tokens and the gateway's files as they are read back from the keyring and the
// data folder: tokens read from a text are written and read again unchanged; a port comes only
// from the whole text of a JSON object, or from decimal digits that fit 16 bits.
#include "auth/auth_tokens.hpp"
#include "auth/gateway_port.hpp"
#include "framework/core/json_reader.hpp"
#include "platform/utf8.hpp"
#include "property.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace kestrune::auth;

// The port of gateway_port.json by its rule: trimmed, an optional "+", then one or more ASCII
// digits whose value is at most 65535.
std::optional<std::uint16_t> expected_port_text(std::string_view text) {
    std::string_view digits = kestrune::platform::trim_unicode(text);
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(std::stoul(std::string(digits)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto json = aerie::read_json(input);

    if (auto tokens = read_auth_tokens(input)) {
        FUZZ_PROPERTY(json.ok() && (json->is_object() || json->is_array()));
        auto back = read_auth_tokens(write_auth_tokens(*tokens));
        FUZZ_PROPERTY(back.ok() && *back == *tokens);
    }

    auto port = agent_gateway_port(input);
    if (port) {
        FUZZ_PROPERTY(json.ok() && json->is_object());
        const aerie::Json& member = json->at("port");
        FUZZ_PROPERTY(member.is_number_unsigned() &&
                      *port == (member.get<std::uint64_t>() & 0xFFFF));
    } else if (json && json->is_object() && json->contains("port")) {
        FUZZ_PROPERTY(!json->at("port").is_number_unsigned());
    }

    FUZZ_PROPERTY(parse_port_text(input) == expected_port_text(input));
    return 0;
}
