/*
 * Parses environment files into name and value assignments, lists a folder's ".conf" files in the
 * byte order of their names, and expands "$NAME" and "${NAME}" references against a table.
 * read_environment_file runs parse_assignment over every line, and parsing and expansion share one
 * name rule: a letter or underscore, then letters, digits or underscores. A file or folder that
 * cannot be opened gives an empty list, not an exception.
 */
#include "terminal/environment_file.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace kestrune::terminal {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Trims the six ASCII white-space bytes of is_blank from both ends, so the "\r" that getline
// leaves at the end of a CRLF line is dropped here.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool is_name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// An empty name, a leading digit or any byte outside ASCII letters, digits and "_" fails: "PATH_2"
// passes, but "2PATH" and "MY-VAR" do not.
bool is_valid_name(std::string_view name) {
    return !name.empty() && is_name_start(name.front()) &&
           std::all_of(name.begin(), name.end(), is_name_char);
}

} // namespace

std::optional<Assignment> parse_assignment(std::string_view line) {
    line = trim_blanks(line);
    if (line.empty() || line.front() == '#')
        return std::nullopt;
    // Only "export" followed by a space is stripped; "export\tX=1" keeps the tab in the name and
    // is then rejected.
    constexpr std::string_view export_prefix = "export ";
    if (line.starts_with(export_prefix))
        line = trim_blanks(line.substr(export_prefix.size()));
    // The line splits at its first "=", so a value may contain more: "A=b=c" gives A and "b=c".
    auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view name = trim_blanks(line.substr(0, equals));
    if (!is_valid_name(name))
        return std::nullopt;
    std::string_view value = trim_blanks(line.substr(equals + 1));
    // Quotes go only when the same quote opens and closes a value of two or more characters, so a
    // lone "\"" or "'x\"" keeps them; nothing inside is unescaped.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return Assignment{std::string(name), std::string(value)};
}

std::vector<Assignment> read_environment_file(const std::filesystem::path& file) {
    std::vector<Assignment> assignments;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (auto assignment = parse_assignment(line))
            assignments.push_back(std::move(*assignment));
    return assignments;
}

std::vector<std::filesystem::path> environment_files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // An unreadable folder, or an error partway through, ends the listing with what was gathered
    // so far; a file whose type cannot be read is skipped.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto& path = it->path();
        std::error_code type_error;
        if (path.extension() == ".conf" && std::filesystem::is_regular_file(path, type_error))
            files.push_back(path);
    }
    // Sorting by the raw name bytes gives a fixed order whatever the folder's own listing order;
    // "10-a.conf" comes before "9-b.conf".
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.filename().native() < b.filename().native();
    });
    return files;
}

std::string expand_variables(std::string_view text, const EnvironmentTable& variables) {
    auto value_of = [&](std::string_view name) -> std::string_view {
        auto found = variables.find(std::string(name));
        return found == variables.end() ? std::string_view() : std::string_view(found->second);
    };
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A "$" that is the last character is copied as it is.
        if (text[i] != '$' || i + 1 == text.size()) {
            out += text[i++];
            continue;
        }
        // The text up to the first "}" must be a valid name; "${}", "${A B}" or an unclosed "${"
        // fall through, so the "$" is copied and the rest follows as plain text.
        if (text[i + 1] == '{') {
            auto close = text.find('}', i + 2);
            std::string_view name =
                close == std::string_view::npos ? "" : text.substr(i + 2, close - i - 2);
            if (is_valid_name(name)) {
                out += value_of(name);
                i = close + 1;
                continue;
            }
        } else if (is_name_start(text[i + 1])) {
            std::size_t end = i + 1;
            while (end < text.size() && is_name_char(text[end]))
                ++end;
            out += value_of(text.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        // Any other "$", as in "$5", is kept; in "$$" the second "$" is examined in turn.
        out += text[i++];
    }
    return out;
}

} // namespace kestrune::terminal
