/*
 * Prefers a non-empty $APPIMAGE, else reads the /proc/self/exe link, and returns a failure to read
 * that link as an error.
 */
#include "framework/core/program_file.hpp"

#include <cstdlib>

namespace aerie {

Result<std::filesystem::path> program_file() {
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage)
        return std::filesystem::path(appimage);
    std::error_code failure;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure)
        return error("the program's file cannot be found: " + failure.message());
    return executable;
}

} // namespace aerie
