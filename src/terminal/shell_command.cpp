/*
 * Chooses how a session's shell starts: the working folder from the page's request, the shell from
 * the composed table's SHELL and PATH, and a PtyProgram that joins them with the environment
 * block. Every check uses stat, which follows links, so a link to an executable counts as one. The
 * working folder is checked twice: choose_working_folder accepts any existing path, and
 * shell_program accepts only a folder, falling back to the table's HOME.
 */
#include "terminal/shell_command.hpp"

#include "platform/utf8.hpp"

#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::terminal {
namespace {

bool exists(const std::filesystem::path& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

bool is_folder(const std::filesystem::path& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Only a regular file the process may execute counts; a folder with its execute bit set, or a
// dangling link, does not.
bool is_executable(const std::filesystem::path& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> value_of(const EnvironmentTable& environment, const char* name) {
    auto found = environment.find(name);
    if (found == environment.end())
        return std::nullopt;
    return found->second;
}

// Empty entries of PATH are passed over: they would name the current folder.
std::optional<std::filesystem::path> find_on_path(const EnvironmentTable& environment,
                                                  std::string_view program) {
    // A missing PATH acts as an empty one and finds nothing. Folders are tried left to right and
    // the first match wins: "/a::/b" tries "/a", then "/b".
    std::string path = value_of(environment, "PATH").value_or("");
    std::string_view rest = path;
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty())
            continue;
        auto candidate = std::filesystem::path(folder) / program;
        if (is_executable(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path choose_working_folder(const std::optional<std::string>& cwd) {
    // A relative cwd is tested against the program's own current folder, and a plain file also
    // passes here.
    if (cwd && !platform::trim_unicode(*cwd).empty() && exists(*cwd))
        return *cwd;
    // HOME comes from the program's own environment, not the composed table, and is skipped when
    // it is not valid UTF-8.
    const char* home = std::getenv("HOME");
    if (home && platform::is_valid_utf8(home))
        return home;
    return ".";
}

std::filesystem::path find_shell(const EnvironmentTable& environment) {
    if (auto shell = value_of(environment, "SHELL"); shell && !shell->empty()) {
        // A SHELL containing "/" is used as a path, even a relative one, and is never searched on
        // PATH; if it is not executable, bash is tried next.
        if (shell->find('/') != std::string::npos) {
            if (is_executable(*shell))
                return *shell;
        } else if (auto found = find_on_path(environment, *shell)) {
            return *found;
        }
    }
    if (auto bash = find_on_path(environment, "bash"))
        return *bash;
    return "/bin/sh";
}

platform::PtyProgram shell_program(const ShellCommand& command) {
    platform::PtyProgram program;
    program.path = find_shell(command.environment);
    // argv holds only the shell's path as argv[0], so the shell starts with no options.
    program.argv = {program.path.string()};
    // An existing path that is not a folder falls back to HOME; when neither is a folder,
    // working_dir stays unset.
    if (is_folder(command.working_folder))
        program.working_dir = command.working_folder;
    else if (auto home = value_of(command.environment, "HOME"); home && is_folder(*home))
        program.working_dir = *home;
    program.environment = environment_block(command.environment);
    return program;
}

} // namespace kestrune::terminal
