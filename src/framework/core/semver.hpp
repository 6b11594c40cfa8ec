#pragma once

#include "framework/core/result.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace aerie {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" as semantic versioning 2.0.0 defines it (no
// leading zeros in numbers, identifiers of [0-9A-Za-z-], no empty identifiers).
Result<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first, a pre-release before its release, pre-release identifiers one by
// one (numeric ones by value and before alphanumeric ones); the build part does not count.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

std::string to_string(const SemVer& version);

} // namespace aerie
