/*
 * Reads the gateway port from its two sources: plain text kept in the data folder, and the agent
 * gateway's JSON settings under HOME.
 */
#include "auth/gateway_port.hpp"

#include "framework/core/json_reader.hpp"
#include "platform/utf8.hpp"

#include <cstdlib>

namespace kestrune::auth {

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
    std::string_view digits = platform::trim_unicode(text);
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // The value is checked after every digit, so the uint32 cannot overflow. "65536" fails on
        // its last digit, while "0065535" passes because leading zeros leave the value at 0.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> agent_gateway_port(std::string_view settings_text) {
    auto settings = aerie::read_json(settings_text);
    if (!settings || !settings->is_object())
        return std::nullopt;
    auto port = settings->find("port");
    // An integer is accepted only if it is unsigned: a negative number or 8650.0 gives none.
    if (port == settings->end() || !port->is_number_unsigned())
        return std::nullopt;
    // Only the low 16 bits are kept: 65536 gives 0, and 70000 gives 4464.
    return static_cast<std::uint16_t>(port->get<std::uint64_t>() & 0xFFFF);
}

OptionalPath agent_gateway_settings_path() {
    const char* home = std::getenv("HOME");
    if (!home || !platform::is_valid_utf8(home))
        return std::nullopt;
    return std::filesystem::path(home) / ".kestrune" / "agent_gateway.json";
}

} // namespace kestrune::auth
