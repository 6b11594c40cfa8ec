/*
 * Checks format_rfc3339_utc and the record from installer_get_diagnostics. From the cases, the
 * fraction is left out when it is zero, and otherwise takes the shortest of 3, 6 or 9 digits that
 * holds it exactly: 120 ms gives ".120" and 1500 us gives ".001500". One nanosecond before the
 * epoch rounds down into 1969. The diagnostics record has exactly five members in sorted key
 * order: arch from uname, HOME and PATH as set through ScopedEnv, platform "linux" and a timestamp
 * of the same form.
 */
#include "installer/diagnostics.hpp"
#include "test_page.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <sys/utsname.h>

namespace {

using namespace std::chrono;
using kestrune::installer::format_rfc3339_utc;
using kestrune::testing::ScopedEnv;
using kestrune::testing::TestPage;

TEST(Diagnostics, TimestampFormsFollowTheSubSecondPart) {
    const sys_seconds base = sys_days{2024y / February / 29} + 13h + 5min + 9s;
    const struct {
        sys_time<nanoseconds> time;
        const char* text;
    } cases[] = {
        {sys_seconds{}, "1970-01-01T00:00:00+00:00"},
        {base, "2024-02-29T13:05:09+00:00"},
        {base + 120ms, "2024-02-29T13:05:09.120+00:00"},
        {base + 1500us, "2024-02-29T13:05:09.001500+00:00"},
        {base + 100ns, "2024-02-29T13:05:09.000000100+00:00"},
        {base + 999'999'999ns, "2024-02-29T13:05:09.999999999+00:00"},
        {sys_seconds{} - 1ns, "1969-12-31T23:59:59.999999999+00:00"},
        {sys_days{2100y / March / 1} + 1ms, "2100-03-01T00:00:00.001+00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_rfc3339_utc(c.time), c.text);
}

TEST(Diagnostics, MembersSortedWithThisPlatformsValues) {
    utsname system;
    ASSERT_EQ(uname(&system), 0);
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv path("PATH", "/usr/bin:/bin");
    TestPage page;
    auto answer = page.call("installer_get_diagnostics");
    ASSERT_TRUE(answer.ok) << answer.error();
    // The expected text is fixed up to the timestamp, which varies. That checks the key order and
    // compactness of the raw text, not only the parsed values.
    const std::string expected_prefix = std::string(R"({"arch":")") + system.machine +
                                        R"(","homeDir":"/home/someone","pathEnv":"/usr/bin:/bin",)"
                                        R"("platform":"linux","timestamp":")";
    ASSERT_TRUE(answer.text.starts_with(expected_prefix)) << answer.text;
    std::string timestamp = answer.value["timestamp"];
    EXPECT_TRUE(std::regex_match(
        timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
        << timestamp;
    EXPECT_EQ(answer.value.size(), 5u);
}

// An unset HOME and a PATH holding a byte that is not UTF-8 both come back as empty strings, not
// as an error or a replaced text.
TEST(Diagnostics, UnsetOrNonUnicodeVariablesAreEmpty) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv path("PATH", "/opt/\xff/bin");
    TestPage page;
    auto answer = page.call("installer_get_diagnostics");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["homeDir"], "");
    EXPECT_EQ(answer.value["pathEnv"], "");
}

} // namespace
