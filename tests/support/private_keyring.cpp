/*
 * Runs a private D-Bus session bus and a gnome-keyring-daemon limited to its secrets component,
 * and talks to the keyring's Secret Service over a GDBus connection. start creates the folders and
 * the bus configuration, starts the bus and reads its address, and exports that address into the
 * test process. It then starts the daemon with the password on its standard input, connects, and
 * polls until a default collection exists. lock, unlock and locked each look up the default
 * collection first. The destructor drops the connection, then stops the keyring and the bus.
 */
#include "private_keyring.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gio/gio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrune::testing {
namespace {

using aerie::error;

constexpr const char* secrets = "org.freedesktop.secrets";
constexpr const char* service_path = "/org/freedesktop/secrets";
constexpr const char* service_interface = "org.freedesktop.Secret.Service";
// gnome-keyring's own interface for unlocking with the password, without a prompt.
constexpr const char* keyring_interface =
    "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

std::string text_of(GError* failure) {
    // The GError is consumed: its message is copied and the error freed, and null gives "unknown
    // error".
    std::string text = failure ? failure->message : "unknown error";
    if (failure)
        g_error_free(failure);
    return text;
}

// Starts `argv` with `environment`; its standard input and output are pipes given back.
aerie::Result<pid_t> spawn(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, int* input, int* output) {
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& entry : environment)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    GPid pid = 0;
    GError* failure = nullptr;
    // DO_NOT_REAP_CHILD leaves the child for waitpid in stop to reap; SEARCH_PATH finds the
    // program by name. A null `input` or `output` leaves that stream inherited instead of piped.
    if (!g_spawn_async_with_pipes(
            nullptr, args.data(), env.data(),
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr,
            nullptr, &pid, input, output, nullptr, &failure))
        return error("cannot start " + argv[0] + ": " + text_of(failure));
    return pid;
}

void stop(pid_t pid) {
    // A pid of 0 or below means nothing was started.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The environment of the bus, which the services it starts inherit.
std::vector<std::string> bus_environment() {
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    // DISPLAY and XAUTHORITY are passed on only when set, so a prompter the bus starts can reach
    // the display.
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    return environment;
}

} // namespace

aerie::Result<std::unique_ptr<PrivateKeyring>>
PrivateKeyring::start(const std::filesystem::path& home, std::string password, Prompts prompts) {
    // From here on, each early return frees `keyring`, and its destructor runs for the processes
    // started so far.
    std::unique_ptr<PrivateKeyring> keyring(new PrivateKeyring);
    keyring->folder_ = home / "private-keyring";
    keyring->password_ = std::move(password);
    const std::filesystem::path runtime = keyring->folder_ / "run";
    std::filesystem::create_directories(runtime);
    // owner_all replaces the folder's permissions, leaving 0700, so only the owner reaches the bus
    // socket inside it.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::filesystem::path services = keyring->folder_ / "services";
    std::filesystem::create_directories(services);
    // The service file lets the bus start gcr-prompter on demand; without it the bus knows no
    // prompter service.
    if (prompts == Prompts::on_the_display)
        std::ofstream(services / "org.gnome.keyring.SystemPrompter.service")
            << "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\n"
               "Exec=/usr/libexec/gcr-prompter\n";
    const std::filesystem::path config = keyring->folder_ / "bus.conf";
    // The bus listens in `runtime`, authenticates with EXTERNAL, starts services from `services`,
    // and lets any client send to and own any name.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << runtime.string() << "</listen><auth>EXTERNAL</auth><servicedir>" << services.string()
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";

    int bus_output = -1;
    auto bus =
        spawn({"dbus-daemon", "--config-file=" + config.string(), "--print-address=1", "--nofork"},
              bus_environment(), nullptr, &bus_output);
    if (!bus)
        return std::move(bus).take_error();
    keyring->bus_ = *bus;
    std::string address;
    // With --print-address=1 the bus writes its address and a newline to standard output; reading
    // blocks until that line arrives.
    for (char c; read(bus_output, &c, 1) == 1 && c != '\n';)
        address += c;
    close(bus_output);
    if (address.empty())
        return error("the private bus gave no address");
    // The test process's own session bus becomes the private one, so code under test that looks up
    // the session bus reaches it.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    int keyring_input = -1;
    auto daemon =
        spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
              {"PATH=/usr/bin:/bin", "HOME=" + keyring->folder_.string(),
               "XDG_DATA_HOME=" + (keyring->folder_ / "data").string(),
               "XDG_RUNTIME_DIR=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS=" + address},
              &keyring_input, nullptr);
    if (!daemon)
        return std::move(daemon).take_error();
    keyring->keyring_ = *daemon;
    (void)!write(keyring_input, keyring->password_.data(), keyring->password_.size());
    close(keyring_input);

    GError* failure = nullptr;
    // The connection authenticates as a client and registers on the bus as a message-bus
    // connection.
    keyring->connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure);
    if (!keyring->connection_)
        return error("cannot reach the private bus: " + text_of(failure));
    // The keyring is ready once it answers with its default collection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string last = "no answer";
    while (std::chrono::steady_clock::now() < deadline) {
        auto collection = keyring->default_collection();
        // "/" is the Secret Service's path for no object, so a reply of "/" means the alias is not
        // yet set.
        if (collection && *collection != "/")
            return keyring;
        // The latest reason is kept for the final error, if the deadline passes.
        last = collection ? "no default collection" : collection.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return error("the private keyring never became ready: " + last);
}

PrivateKeyring::~PrivateKeyring() {
    // The connection is released first, then the daemon, then the bus both of them use.
    if (connection_)
        g_object_unref(connection_);
    stop(keyring_);
    stop(bus_);
}

aerie::Result<std::string> PrivateKeyring::default_collection() {
    GError* failure = nullptr;
    // Asks the service which collection the alias "default" names, waiting at most 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, secrets, service_path, service_interface, "ReadAlias",
        g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &failure);
    if (!reply)
        return error(text_of(failure));
    const char* path = nullptr;
    // "&o" borrows the path from the reply, so it is copied before the reply is released.
    g_variant_get(reply, "(&o)", &path);
    std::string collection = path;
    g_variant_unref(reply);
    return collection;
}

aerie::Status PrivateKeyring::lock() {
    auto collection = default_collection();
    if (!collection)
        return std::move(collection).take_error();
    // A one-element array holding only the default collection's path.
    const char* paths[] = {collection->c_str()};
    GError* failure = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, secrets, service_path, service_interface, "Lock",
                                    g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    if (!reply)
        return error("cannot lock the keyring: " + text_of(failure));
    g_variant_unref(reply);
    return aerie::success();
}

aerie::Status PrivateKeyring::unlock() {
    auto collection = default_collection();
    if (!collection)
        return std::move(collection).take_error();
    GError* failure = nullptr;
    // A "plain" session carries secrets unencrypted and needs an empty string as its input.
    GVariant* opened = g_dbus_connection_call_sync(
        connection_, secrets, service_path, service_interface, "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    if (!opened)
        return error("cannot open a keyring session: " + text_of(failure));
    const char* session = nullptr;
    // The session path is borrowed from `opened`, which is released only after the call that uses
    // it.
    g_variant_get(opened, "(v&o)", nullptr, &session);
    // A Secret Service secret: the session, empty parameters, the password as its value, and its
    // content type.
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password_.data(), password_.size(), 1),
        "text/plain");
    // The unlock goes through gnome-keyring's own interface with the collection and the secret.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, secrets, service_path, keyring_interface, "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", collection->c_str(), secret), nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, &failure);
    g_variant_unref(opened);
    if (!reply)
        return error("cannot unlock the keyring: " + text_of(failure));
    g_variant_unref(reply);
    return aerie::success();
}

aerie::Result<bool> PrivateKeyring::locked() {
    auto collection = default_collection();
    if (!collection)
        return std::move(collection).take_error();
    GError* failure = nullptr;
    // Reads the collection's "Locked" property through the standard Properties interface.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, secrets, collection->c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    if (!reply)
        return error(text_of(failure));
    GVariant* value = nullptr;
    // "(v)" hands back a new reference to the inner value, which is released after reading.
    g_variant_get(reply, "(v)", &value);
    const bool is_locked = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return is_locked;
}

} // namespace kestrune::testing
