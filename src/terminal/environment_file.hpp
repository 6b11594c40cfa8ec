#pragma once

#include "terminal/environment.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Readers of environment files: one "NAME=value" assignment a line.
namespace kestrune::terminal {

struct Assignment {
    std::string name;
    std::string value;
};

// One line: blank lines, "#" comments and lines without a valid name give nothing. An
// "export " before the name is allowed, white space around the line and after "=" is
// dropped, and a value in matching single or double quotes loses them.
std::optional<Assignment> parse_assignment(std::string_view line);

// The file's assignments in line order; none when the file cannot be read.
std::vector<Assignment> read_environment_file(const std::filesystem::path& file);

// The regular "*.conf" files of `folder` (links followed), ordered by the bytes of their names.
std::vector<std::filesystem::path> environment_files_in(const std::filesystem::path& folder);

// `text` with "$NAME" and "${NAME}" replaced by their values in `variables`, an unset name by
// nothing. A "$" that starts no reference stays as it is.
std::string expand_variables(std::string_view text, const EnvironmentTable& variables);

} // namespace kestrune::terminal
