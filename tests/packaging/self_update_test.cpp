/*
 * Runs a full self-update of the installed program against a local HTTPS server. The update host
 * is pointed at a random loopback address, and the test authority is added to the certificate
 * store, both through bind mounts in a private mount namespace that needs root. The test unpacks
 * the current package and asks the page to check for and install the next one. It then waits for
 * the same process to run the replaced file and starts a new session to see the new version.
 */
#include "config/application.hpp"
#include "https_server.hpp"
#include "installed_copy.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/utsname.h>
#include <thread>

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The host the update test's releases are configured to fetch from (make_update_packages.sh).
constexpr const char* update_host = "updates.kestrune.test";
// Folder holding the current and next packages and the next release's updates.json.
const fs::path update_packages = UPDATE_PACKAGES;

// A loopback address of this run's own, so that runs side by side can all serve on port 443.
std::string own_loopback_address() {
    std::random_device random;
    std::uniform_int_distribution<int> part(1, 254);
    return "127." + std::to_string(part(random)) + "." + std::to_string(part(random)) + "." +
           std::to_string(part(random));
}

// Puts this process (and so everything it starts) into a mount namespace of its own in which
// `replacement` is seen in place of `file`.
void see_in_place_of(const fs::path& file, const fs::path& replacement) {
    // The static makes the namespace split happen once per test process, and later calls reuse it;
    // making all mounts private recursively keeps the bind mounts below from reaching the host's
    // namespace.
    static const bool private_mounts = [] {
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    ASSERT_TRUE(private_mounts) << "a private mount namespace needs root: " << strerror(errno);
    // Each call adds a bind mount that stays for the rest of the process.
    ASSERT_EQ(mount(replacement.c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0)
        << file << ": " << strerror(errno);
}

class SelfUpdate : public InstalledCopyTest {
protected:
    TempDir dir;
    const std::string address = own_loopback_address();
    // Declared after dir, whose folder it writes into.
    TestCertificates certificates{dir.path(), update_host};

    // The update host at `address`, trusted as the system's certificate store would trust it.
    void serve_update_host(const fs::path& www) {
        const fs::path hosts = dir / "hosts", authorities = dir / "ca-certificates.crt";
        // The test address goes before the system's entries, so the update host resolves to it.
        std::ofstream(hosts) << address << " " << update_host << "\n" << read_file("/etc/hosts");
        std::ofstream(authorities)
            << read_file("/etc/ssl/certs/ca-certificates.crt") << read_file(certificates.ca_file);
        ASSERT_NO_FATAL_FAILURE(see_in_place_of("/etc/hosts", hosts));
        ASSERT_NO_FATAL_FAILURE(see_in_place_of("/etc/ssl/certs/ca-certificates.crt", authorities));
        server_ = std::make_unique<HttpsServer>(www, certificates, address + ":443");
        // The origin used below is built without a port, so the server must hold the default HTTPS
        // port at this address.
        ASSERT_EQ(server_->port(), 443);
    }

    std::unique_ptr<HttpsServer> server_;
};

TEST_F(SelfUpdate, InstalledCopyUpdatesItselfThroughThePageAndRestartsAsTheNewVersion) {
    const fs::path next = update_packages / "next";
    const std::string document_text = read_file(next / "updates.json");
    const aerie::Json document = aerie::Json::parse(document_text);
    const std::string next_version = document["version"];
    utsname machine{};
    uname(&machine);
    // The package entry is chosen by the machine name, for example linux-x86_64.
    const std::string url = document["platforms"]["linux-" + std::string(machine.machine)]["url"];
    const std::string origin = "https://" + std::string(update_host);
    ASSERT_TRUE(url.starts_with(origin)) << url;
    const fs::path package = next / fs::path(url).filename();
    const fs::path www = dir / "www";
    fs::create_directories(www);
    ASSERT_NO_FATAL_FAILURE(serve_update_host(www));
    server_->serve("/desktop/updates.json", document_text);
    // The package is served at the URL's path, which is the URL with the origin cut off.
    server_->serve(url.substr(origin.size()), read_file(package));

    unpack(only_file(update_packages / "current", ".deb"));
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(page("return await window.desktop.updater.getVersion();"), config::version);

    aerie::Json outcome = page("return await window.desktop.updater.checkForUpdates();");
    EXPECT_EQ(outcome,
              (aerie::Json{{"available", true}, {"version", next_version}, {"installed", true}}));
    // The check must have downloaded and installed the update, so the program file now holds the
    // next package's bytes.
    EXPECT_EQ(read_file(program()), read_file(package)) << "the new program replaced the old";

    // The answer does not reach the driver: its session ends with the program's image.
    const pid_t process = program_process();
    // The web processes that ran before the restart, so new ones can be told apart.
    const std::set<pid_t> web_processes = child_processes(process);
    session().execute("window.desktop.updater.quitAndInstall().catch(() => {});").ok();
    const fs::path image = "/proc/" + std::to_string(process) + "/exe";
    auto restarted = [&] {
        std::error_code failure;
        std::set<pid_t> now = child_processes(process);
        // A restart keeps the process id, but the image must be the file at program() and at least
        // one web process must be new.
        return fs::equivalent(image, program(), failure) &&
               std::any_of(now.begin(), now.end(),
                           [&](pid_t child) { return !web_processes.contains(child); });
    };
    // Polls every 100 ms for up to a minute, then checks once more so a failure shows which file
    // the process runs.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!restarted() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(restarted()) << "the restarted process must run the updated file and start web "
                                "processes of its own; it runs "
                             << fs::read_symlink(image);

    // The old session ended with the old image, so a new driver and session are started on the
    // restarted program.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(page("return await window.desktop.updater.getVersion();"), next_version);
    // Once on the next version, the same release document offers nothing newer.
    EXPECT_EQ(page("return await window.desktop.updater.checkForUpdates();"),
              (aerie::Json{{"available", false}}));
}

} // namespace
} // namespace kestrune::testing
