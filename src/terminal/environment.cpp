/*
 * Builds the environment for terminal sessions in layers: the program's own variables, then the
 * machine file, then each user environment.d file expanded against the program's values;
 * complete_environment later lays the program's variables back on top and sets the terminal type.
 */
#include "terminal/environment.hpp"

#include "terminal/environment_file.hpp"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace kestrune::terminal {
namespace {

// Compares with username ignoring ASCII case only, so USERNAME and UserName both match and the
// machine file cannot set them.
bool is_username(std::string_view name) {
    constexpr std::string_view username = "username";
    if (name.size() != username.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != username[i])
            return false;
    }
    return true;
}

// XDG_CONFIG_HOME wins over HOME, and a missing or relative value is ignored: HOME=/home/x gives
// /home/x/.config/environment.d.
std::optional<std::filesystem::path> default_user_folder(const EnvironmentTable& program) {
    auto absolute_value = [&](const char* name) -> std::optional<std::filesystem::path> {
        auto found = program.find(name);
        if (found == program.end() || !found->second.starts_with('/'))
            return std::nullopt;
        return std::filesystem::path(found->second);
    };
    if (auto config_home = absolute_value("XDG_CONFIG_HOME"))
        return *config_home / "environment.d";
    if (auto home = absolute_value("HOME"))
        return *home / ".config" / "environment.d";
    return std::nullopt;
}

} // namespace

EnvironmentTable program_environment() {
    EnvironmentTable table;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // The search starts at 1 so an entry beginning with = keeps that sign in its name rather
        // than giving an empty name; an entry without = is skipped.
        auto equals = text.find('=', 1);
        if (equals == std::string_view::npos)
            continue;
        table.insert_or_assign(std::string(text.substr(0, equals)),
                               std::string(text.substr(equals + 1)));
    }
    return table;
}

EnvironmentTable build_base_environment(const EnvironmentSources& sources) {
    const EnvironmentTable program = program_environment();
    EnvironmentTable table = program;

    for (auto& [name, value] : read_environment_file(sources.machine_file))
        if (!is_username(name))
            table.insert_or_assign(std::move(name), std::move(value));

    auto user_folder = sources.user_folder ? sources.user_folder : default_user_folder(program);
    for (const auto& file :
         user_folder ? environment_files_in(*user_folder) : std::vector<std::filesystem::path>()) {
        for (auto& [name, value] : read_environment_file(file)) {
            // Expansion reads only the program's environment, not values set by earlier files.
            std::string text = expand_variables(value, program);
            // PATH is appended after the value so far: an earlier /usr/bin and a file's /opt/bin
            // give /usr/bin:/opt/bin; other names are replaced.
            if (auto earlier = table.find(name); name == "PATH" && earlier != table.end())
                text = earlier->second + ":" + text;
            table.insert_or_assign(std::move(name), std::move(text));
        }
    }
    return table;
}

void complete_environment(EnvironmentTable& table) {
    // The program's own variables override whatever the files set, then TERM and COLORTERM are
    // forced.
    for (auto& [name, value] : program_environment())
        table.insert_or_assign(name, std::move(value));
    table.insert_or_assign("TERM", "xterm-256color");
    table.insert_or_assign("COLORTERM", "truecolor");
}

std::vector<std::string> environment_block(const EnvironmentTable& table) {
    std::vector<std::string> block;
    block.reserve(table.size());
    for (const auto& [name, value] : table)
        block.push_back(name + "=" + value);
    return block;
}

} // namespace kestrune::terminal
