/*
 * Reads and writes whole files as raw bytes, with no newline translation.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrune::testing {

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    // The parent folders are created first, so a path in a new subfolder can be written.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace kestrune::testing
