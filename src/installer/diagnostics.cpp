/*
 * Gathers machine facts for the diagnostics command and formats times as RFC 3339 in UTC.
 * collect_diagnostics takes the machine type from uname, HOME and PATH from the environment, and
 * the current time through format_rfc3339_utc. That function builds the date and clock from
 * calendar types and appends a fraction cut to 3, 6 or 9 digits.
 */
#include "installer/diagnostics.hpp"

#include "platform/utf8.hpp"

#include <cstdio>
#include <cstdlib>
#include <sys/utsname.h>

namespace kestrune::installer {
namespace {

std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one that is not valid UTF-8 both give an empty string.
    if (!value || !platform::is_valid_utf8(value))
        return {};
    return value;
}

std::string machine_name() {
    struct utsname system;
    // A failed uname gives an empty arch.
    if (uname(&system) != 0)
        return {};
    return platform::utf8_lossy(system.machine);
}

std::string fraction_text(long long nanoseconds) {
    char digits[32];
    if (nanoseconds == 0)
        return {};
    // For example, 5'000'000 ns gives ".005", 120'000 ns gives ".000120", and 7 ns gives
    // ".000000007".
    if (nanoseconds % 1'000'000 == 0)
        std::snprintf(digits, sizeof digits, ".%03lld", nanoseconds / 1'000'000);
    else if (nanoseconds % 1'000 == 0)
        std::snprintf(digits, sizeof digits, ".%06lld", nanoseconds / 1'000);
    else
        std::snprintf(digits, sizeof digits, ".%09lld", nanoseconds);
    return digits;
}

} // namespace

std::string format_rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> time) {
    using namespace std::chrono;
    // Flooring keeps the sub-second part positive for times before 1970 as well.
    const auto day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(floor<seconds>(time) - day);
    // The remainder lies in 0 to 999'999'999 ns; for half a second before 1970 it is 500'000'000,
    // giving ".500".
    const auto nanoseconds = (time - floor<seconds>(time)).count();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()));
    return text + fraction_text(nanoseconds) + "+00:00";
}

aerie::Json collect_diagnostics() {
    return aerie::Json{
        {"arch", machine_name()},
        {"homeDir", environment_text("HOME")},
        {"pathEnv", environment_text("PATH")},
        {"platform", "linux"},
        {"timestamp", format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now()))},
    };
}

} // namespace kestrune::installer
