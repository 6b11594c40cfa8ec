/*
 * Header-only helpers for signature tests. read_text returns a file's raw bytes, base64 encodes
 * with libsodium's original alphabet, and MinisignKey makes a key pair with the minisign tool and
 * signs data, returning the text of the signature file. Each signing writes the data to
 * package.bin in the given folder, replacing any earlier file of that name.
 */
#pragma once

#include "https_server.hpp"

#include <filesystem>
#include <fstream>
#include <sodium.h>
#include <string>
#include <vector>

namespace kestrune::testing {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string base64(const std::string& text) {
    // libsodium's encoded length counts the terminating NUL; 3 bytes need 4 characters plus the
    // NUL, and pop_back removes it.
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// A minisign key pair made by the minisign tool, and signatures made with it.
struct MinisignKey {
    MinisignKey(const std::filesystem::path& folder, const std::string& name)
        : public_file(folder / (name + ".pub")), secret_file(folder / (name + ".key")) {
        // -W makes the secret key without a password, so no prompt blocks the test, and -f
        // overwrites existing key files.
        run_tool({"minisign", "-G", "-W", "-f", "-p", public_file, "-s", secret_file});
    }
    // The signature file's text for `data`; `legacy` signs the data itself, not its digest.
    std::string sign(const std::filesystem::path& folder, const std::string& data,
                     bool legacy = false) const {
        std::filesystem::path file = folder / "package.bin";
        std::ofstream(file, std::ios::binary) << data;
        // -t sets the signature's trusted comment.
        std::vector<std::string> argv = {"minisign", "-S", "-s", secret_file,
                                         "-m",       file, "-t", "kestrune test release"};
        if (legacy)
            argv.push_back("-l");
        run_tool(argv);
        // minisign writes the signature beside the data, named after it with ".minisig" added.
        return read_text(std::filesystem::path(file.string() + ".minisig"));
    }
    std::filesystem::path public_file, secret_file;
};

} // namespace kestrune::testing
