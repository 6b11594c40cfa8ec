#pragma once

#include "platform/credential_store.hpp"
#include "test_page.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace kestrune::testing {

// A home and data folder of the test's own, an application without a window, and both
// credentials of the application absent at the start and at the end.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path data_dir() const { return home_ / "data" / "com.kestrune.app"; }
    std::filesystem::path data_file(const std::string& name) const { return data_dir() / name; }
    const std::filesystem::path& home() const { return home_.path(); }

    static platform::CredentialEntry entry(const std::string& account);
    static void set_credential(const std::string& account, const std::string& secret);
    // Stores bytes as they are, valid UTF-8 or not, as another program could.
    static void set_raw_credential(const std::string& account, const std::string& bytes);
    // The stored secret, or none when there is no entry.
    static std::optional<std::string> credential(const std::string& account);

    // Leaves exactly these copies of one secret: the account's credential and the data file,
    // each absent when none; `raw` stores the credential's bytes unchecked.
    void place_copies(const std::string& account, const std::optional<std::string>& credential,
                      const std::string& file_name, const std::optional<std::string>& file,
                      bool raw = false) const;

    static void write_file(const std::filesystem::path& path, const std::string& bytes);
    static std::string read_file(const std::filesystem::path& path);
    static unsigned mode_of(const std::filesystem::path& path);

    TempDir home_;
    ScopedEnv home_env_{"HOME", home_.path().string()};
    ScopedEnv data_env_{"XDG_DATA_HOME", (home_ / "data").string()};
    TestPage page_;
};

} // namespace kestrune::testing
