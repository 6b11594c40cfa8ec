/*
 * Checks the two port readers against tables of inputs: parse_port_text reads a port written as
 * text, and agent_gateway_port reads the port out of a JSON settings document. Each table pairs an
 * input with the expected port, or with nullopt when the input must be refused, and one loop per
 * test checks every row.
 */
#include "auth/gateway_port.hpp"

#include <gtest/gtest.h>

namespace {

using kestrune::auth::agent_gateway_port;
using kestrune::auth::parse_port_text;

// One row of a table: the input text and the port it must give, where nullopt means the reader
// refuses the input.
struct PortCase {
    std::string text;
    std::optional<std::uint16_t> port;
};

TEST(GatewayPortText, SignLeadingZerosRangeAndTrimming) {
    // The accepted forms are a single optional plus sign, any number of leading zeros, and white
    // space on either side, including white space outside ASCII. 65535 is the highest port
    // accepted and 65536 the first one refused. A minus sign is refused even on zero.
    const PortCase cases[] = {
        {"8650", 8650},
        {"0", 0},
        {"65535", 65535},
        {"+9000", 9000},
        {"09000", 9000},
        {"0000000000000009000", 9000},
        {" \t9000\r\n", 9000},
        {"\xC2\xA0\xE3\x80\x80"
         "9000\xE2\x80\xA8",
         9000}, // Unicode white space
        {"65536", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"9000a", std::nullopt},
        {"90 00", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"\xEF\xBB\xBF"
         "9000",
         std::nullopt},             // a byte-order mark is not white space
        {"\xD9\xA1", std::nullopt}, // a non-ASCII digit
    };
    // Streaming the text into the failure message names the row that failed.
    for (const auto& c : cases)
        EXPECT_EQ(parse_port_text(c.text), c.port) << c.text;
}

TEST(AgentGatewaySettings, OnlyANonNegativeIntegerPortCountsModulo65536) {
    // Only the top-level "port" member counts: the nested tls port is ignored and the key is
    // case-sensitive. An integer beyond 65535 wraps, so 73186 gives 73186 − 65536 = 7650, and 2^64
    // − 1 gives 65535. Fractions and exponents are refused even when the value is whole, as are
    // strings, null and negatives. Trailing white space is allowed, but anything else after the
    // object is refused, including a NUL byte.
    const PortCase cases[] = {
        {R"({"port":9100})", 9100},
        {R"({"name":"gw","port":0,"tls":{"port":1}})", 0},
        {R"({"port":73186})", 7650},
        {R"({"port":18446744073709551615})", 65535},
        {"{\"port\":9100}\n \t", 9100},
        {std::string("{\"port\":9100}\0xyz", 17), std::nullopt},
        {R"({"port":8650.0})", std::nullopt},
        {R"({"port":9.1e3})", std::nullopt},
        {R"({"port":9100.5})", std::nullopt},
        {R"({"port":"8650"})", std::nullopt},
        {R"({"port":-1})", std::nullopt},
        {R"({"port":null})", std::nullopt},
        {R"({"Port":9100})", std::nullopt},
        {R"([9100])", std::nullopt},
        {R"(9100)", std::nullopt},
        {R"({"port":9100}x)", std::nullopt},
        {R"({"port":9100)", std::nullopt},
        {"\xEF\xBB\xBF{\"port\":9100}", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(agent_gateway_port(c.text), c.port) << c.text;
}

} // namespace
