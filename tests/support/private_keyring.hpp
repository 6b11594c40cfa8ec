#pragma once

#include "framework/core/result.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

typedef struct _GDBusConnection GDBusConnection;

namespace kestrune::testing {

// A D-Bus session bus and a GNOME keyring of the test's own, which the process uses from then
// on (the bus address goes into its environment, before anything has connected to a bus). The
// keyring's default collection has the given password. Asked to unlock, the keyring prompts
// the user through the desktop's prompter (on the test's display) when `prompts`; else the bus
// can start no prompter and the keyring stays locked. Everything stops with the object.
class PrivateKeyring {
public:
    enum class Prompts { never, on_the_display };

    static aerie::Result<std::unique_ptr<PrivateKeyring>> start(const std::filesystem::path& home,
                                                                std::string password,
                                                                Prompts prompts = Prompts::never);
    ~PrivateKeyring();

    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Locks the default collection through the Secret Service.
    aerie::Status lock();
    // Unlocks it with its password, through the keyring's own interface (no prompt).
    aerie::Status unlock();
    aerie::Result<bool> locked();

private:
    PrivateKeyring() = default;
    aerie::Result<std::string> default_collection();

    std::filesystem::path folder_;
    std::string password_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    GDBusConnection* connection_ = nullptr;
};

} // namespace kestrune::testing
