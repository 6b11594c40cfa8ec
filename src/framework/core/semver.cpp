/*
 * Parses, compares and prints semantic versions: parse_semver splits off the build at the first
 * '+' and then the pre-release at the first '-', checks both with valid_identifiers, and reads the
 * three dotted numbers with number; compare_semver orders versions by those numbers and then by
 * pre-release identifiers.
 */
#include "framework/core/semver.hpp"

#include <cctype>
#include <vector>

namespace aerie {
namespace {

// Empty text is not all digits, so an empty identifier counts as alphanumeric and an empty number
// is rejected.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return !s.empty();
}

// Rejects leading zeros ("01") and stops before overflow: with value 1844674407370955161, the
// digit 5 still fits (UINT64_MAX) and the digit 6 is refused.
Result<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0'))
        return error("invalid version number `" + std::string(s) + "`");
    std::uint64_t value = 0;
    for (char c : s) {
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return error("version number `" + std::string(s) + "` is too large");
        value = value * 10 + digit;
    }
    return value;
}

// The parts are views into `s`, which must outlive them; there is always one part more than
// separators, so "a." gives "a" and "".
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = s.find(separator, start);
        // At npos the length wraps to a huge count, which substr clamps to the rest of the text.
        parts.push_back(s.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

Status valid_identifiers(std::string_view part, bool numeric_without_leading_zero) {
    for (std::string_view id : split(part, '.')) {
        if (id.empty())
            return error("empty identifier in `" + std::string(part) + "`");
        for (char c : id)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                return error("invalid character in `" + std::string(part) + "`");
        // Only pre-release identifiers get this check; build identifiers such as "001" pass.
        if (numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0')
            return error("leading zero in `" + std::string(id) + "`");
    }
    return success();
}

} // namespace

Result<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    std::string_view core = text;
    // The build is cut first, so a '-' inside it ("1.0.0+x-y") is not taken as a pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (auto valid = valid_identifiers(version.build, false); !valid)
            return std::move(valid).take_error();
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = core.substr(dash + 1);
        core = core.substr(0, dash);
        if (auto valid = valid_identifiers(version.pre_release, true); !valid)
            return std::move(valid).take_error();
    }
    auto numbers = split(core, '.');
    if (numbers.size() != 3)
        return error("invalid version `" + std::string(text) + "`");
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto n = number(numbers[i]);
        if (!n)
            return std::move(n).take_error();
        *fields[i] = *n;
    }
    return version;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // The version without a pre-release ranks higher, so 1.0.0-alpha < 1.0.0; two releases are
    // equal here.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();
    auto left = split(a.pre_release, '.'), right = split(b.pre_release, '.');
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        bool ln = all_digits(left[i]), rn = all_digits(right[i]);
        if (ln && rn) {
            // Without leading zeros, the longer number is greater; equal lengths fall to the text
            // comparison below, which orders them by value.
            if (auto c = left[i].size() <=> right[i].size(); c != 0)
                return c;
        } else if (ln != rn) {
            return ln ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        if (auto c = left[i].compare(right[i]); c != 0)
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // When all shared identifiers are equal, more identifiers rank higher: alpha < alpha.1.
    return left.size() <=> right.size();
}

std::string to_string(const SemVer& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    if (!version.pre_release.empty())
        text += "-" + version.pre_release;
    if (!version.build.empty())
        text += "+" + version.build;
    return text;
}

} // namespace aerie
