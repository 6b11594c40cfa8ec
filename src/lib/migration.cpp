#include "lib/migration.hpp"

#include "framework/core/framework_name.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_folder.hpp"
#include "platform/utf8.hpp"
#include "platform/whole_file.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdio_ext.h>
#include <string>
#include <sys/stat.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Older versions kept their files under the product's or the package's name, in the per-user
// data folders of macOS, Windows and Linux; the first folder that holds a file supplies it.
const std::array<std::array<const char*, 3>, 6> legacy_folders{{
    {"Library", "Application Support", "Kestrune"},
    {"Library", "Application Support", "kestrune-desktop"},
    {"AppData", "Roaming", "Kestrune"},
    {"AppData", "Roaming", "kestrune-desktop"},
    {".config", "Kestrune", nullptr},
    {".config", "kestrune-desktop", nullptr},
}};

constexpr std::array<const char*, 3> migrated_files{"tokens.dat", "gateway_key.dat",
                                                    "gateway_port.json"};

std::optional<fs::path> home_folder() {
    for (const char* variable : {"HOME", "USERPROFILE"})
        if (const char* value = std::getenv(variable); value && platform::is_valid_utf8(value))
            return fs::path(value);
    return std::nullopt;
}

bool path_exists(const fs::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The copy is owner-only, as the files hold secrets, and appears whole or not at all.
bool copy_whole_file(const fs::path& source, const fs::path& target) {
    auto bytes = platform::read_whole_file(source.c_str());
    return bytes && platform::write_file_atomically(target, *bytes, {0600}).ok();
}

// Writes the line without the process dying of SIGPIPE when standard output is a pipe that
// nobody reads any more; a failed write is ignored.
void print_line(const std::string& line) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        // Drop what could not be written, so that no later write retries it.
        __fpurge(stdout);
        clearerr(stdout);
    }
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&previous, SIGPIPE)) {
        timespec no_wait{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

aerie::Status migrate_legacy_data(const aerie::ApplicationHandle& app) {
    auto data_dir = app.app_data_dir();
    if (!data_dir)
        return aerie::success();
    (void)platform::ensure_private_folder(*data_dir);
    auto home = home_folder();
    if (!home)
        return aerie::success();
    for (const auto& components : legacy_folders) {
        fs::path folder = *home;
        for (const char* component : components)
            if (component)
                folder /= component;
        if (!path_exists(folder))
            continue;
        for (const char* name : migrated_files) {
            fs::path source = folder / name;
            fs::path target = *data_dir / name;
            if (path_exists(source) && !path_exists(target) && copy_whole_file(source, target))
                print_line(std::string("[Migration] Successfully migrated ") + name + " to " +
                           std::string(aerie::framework_name) + " app data dir\n");
        }
    }
    return aerie::success();
}

} // namespace kestrune
