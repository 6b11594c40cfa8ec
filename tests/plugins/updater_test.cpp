/*
 * Tests of the updater plugin, run against a local HTTPS server that serves an update manifest and
 * a package signed with a test minisign key. The fixture builds the server, certificates and keys
 * once per test. `publish` puts a manifest and a package on the server, and `page` builds a page
 * whose updater trusts the release key and, optionally, the test CA. The calls follow a fixed
 * order: `check` returns a resource id that `download`, `install` or `download_and_install` then
 * take. The tests cover version comparison, progress events, the hidden file used while a package
 * waits, the size limit, signature checks and transport rules. The last test checks parsing and
 * precedence of semantic versions.
 */
#include "framework/core/semver.hpp"
#include "framework/plugins/updater/minisign.hpp"
#include "framework_page.hpp"
#include "https_server.hpp"
#include "minisign_key.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using aerie::Json;
using kestrune::testing::base64;
using kestrune::testing::HttpsServer;
using kestrune::testing::MinisignKey;
using kestrune::testing::read_text;
using kestrune::testing::run_tool;
using kestrune::testing::TempDir;
using kestrune::testing::TestCertificates;
using kestrune::testing::TestPage;

// Members are built in declaration order, so `dir` must come before everything placed inside it,
// and `www` must come before `server`, which serves it.
class Updater : public ::testing::Test {
protected:
    TempDir dir;
    TestCertificates certificates{dir.path()};
    fs::path www = dir / "www";
    // The comma expression creates the served folder before the server is given its path.
    HttpsServer server{(fs::create_directories(www), www), certificates};
    // `release` is the key the page trusts; `stranger` is a second key whose signatures must be
    // refused.
    MinisignKey release{dir.path(), "release"};
    MinisignKey stranger{dir.path(), "stranger"};
    // The program path the updater replaces; its folder is created by `page`, not here.
    fs::path installed = dir / "installed" / "kestrune-desktop";
    // 20000 bytes plus the 15 of "the new program" gives 20015 bytes, the size the limit test's
    // messages quote.
    const std::string package = std::string(20000, 'K') + "the new program";

    // The host can be swapped so that the address names a host the test certificate does not
    // cover, while the port stays the same.
    std::string url(const std::string& path, const std::string& host = "localhost") const {
        return "https://" + host + ":" + std::to_string(server.port()) + path;
    }

    // The same package URL and signature are listed under both Linux platforms, so the test does
    // not depend on the host's architecture. `served_package` may differ from what was signed.
    void publish(const std::string& version, const std::string& signature,
                 const std::string& served_package) const {
        server.serve("/pkg/kestrune.AppImage", served_package);
        Json document{
            {"version", version},
            {"notes", "Faster vault search"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", url("/pkg/kestrune.AppImage")}, {"signature", signature}}},
              {"linux-aarch64",
               {{"url", url("/pkg/kestrune.AppImage")}, {"signature", signature}}}}}};
        server.serve("/desktop/updates.json", document.dump());
    }

    // `trust_test_ca` false passes an empty CA path, so the test server's certificate chain is
    // unknown to the updater. `package_limit` defaults to the plugin's own limit.
    std::unique_ptr<TestPage>
    page(const std::string& endpoint, bool trust_test_ca = true,
         std::uint64_t package_limit = aerie::plugins::update_package_limit) {
        auto context = kestrune::testing::generated_test_context();
        // The public key goes into the config as base64 of the whole key file text.
        context.config.plugins["updater"] = {{"endpoints", Json::array({endpoint})},
                                             {"pubkey", base64(read_text(release.public_file))}};
        aerie::plugins::UpdaterOptions options{trust_test_ca ? certificates.ca_file.string() : "",
                                               installed, package_limit};
        fs::create_directories(installed.parent_path());
        return std::make_unique<TestPage>(
            [options](aerie::Builder& b) { kestrune::testing::add_framework_plugins(b, options); },
            std::move(context));
    }
};

TEST_F(Updater, SameVersionOffersNothing) {
    // The manifest version equals the page's current version, 0.11.7, so `check` answers null
    // rather than an update.
    publish("0.11.7", base64(release.sign(dir.path(), package)), package);
    auto check = page(url("/desktop/updates.json"))->call("plugin:updater|check");
    ASSERT_TRUE(check.ok) << check.error();
    EXPECT_TRUE(check.value.is_null());
}

TEST_F(Updater, HigherVersionIsDownloadedWithProgressAndInstalled) {
    // A leading "v" in the manifest version is accepted here and dropped in the answer, although
    // `parse_semver` itself refuses "v1.2.3".
    publish("v0.12.0", base64(release.sign(dir.path(), package)), package);
    auto app = page(url("/desktop/updates.json"));
    auto check = app->call("plugin:updater|check");
    ASSERT_TRUE(check.ok) << check.error();
    EXPECT_EQ(check.value["version"], "0.12.0");
    EXPECT_EQ(check.value["currentVersion"], "0.11.7");
    EXPECT_EQ(check.value["body"], "Faster vault search");
    EXPECT_EQ(check.value["date"], "2026-12-01T10:00:00Z");

    // The rid from `check` names the pending update; "c1" is echoed back as the channel of every
    // progress event.
    auto installed_call = app->call("plugin:updater|download_and_install",
                                    Json{{"rid", check.value["rid"]}, {"onEvent", "c1"}});
    ASSERT_TRUE(installed_call.ok) << installed_call.error();
    EXPECT_EQ(read_text(installed), package);
    struct stat attributes;
    ASSERT_EQ(stat(installed.c_str(), &attributes), 0);
    // The installed program ends up executable by everyone, mode 0755, whatever mode the download
    // had.
    EXPECT_EQ(attributes.st_mode & 0777, 0755u);

    auto events = app->events().events_named("updater:progress");
    // At least three events: Started, at least one Progress, and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().payload, (Json{{"channel", "c1"},
                                            {"event", "Started"},
                                            {"data", {{"contentLength", package.size()}}}}));
    EXPECT_EQ(events.back().payload, (Json{{"channel", "c1"}, {"event", "Finished"}}));
    std::size_t received = 0;
    // Every event between the first and the last must be Progress, and their chunk lengths must
    // add up to the whole package, 20015 bytes.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].payload["event"], "Progress");
        received += events[i].payload["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, package.size());
}

// The names in the program's folder, each with its mode.
std::map<std::string, unsigned> folder_listing(const fs::path& folder) {
    // A failed `stat` leaves `attributes` zeroed, so such an entry is listed with mode 0.
    std::map<std::string, unsigned> listing;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat attributes {};
        stat(entry.path().c_str(), &attributes);
        listing[entry.path().filename().string()] = attributes.st_mode & 0777;
    }
    return listing;
}

// `download` alone must leave exactly one file in the program's folder: a hidden name starting
// ".kestrune-desktop.", readable by the owner only (0600). `install` then leaves only the program,
// with mode 0755.
TEST_F(Updater, ThePackageWaitsBesideTheProgramOwnerOnlyUntilInstalledInItsPlace) {
    publish("0.12.0", base64(release.sign(dir.path(), package)), package);
    auto app = page(url("/desktop/updates.json"));
    auto check = app->call("plugin:updater|check");
    ASSERT_TRUE(check.ok) << check.error();
    auto download = app->call("plugin:updater|download", Json{{"rid", check.value["rid"]}});
    ASSERT_TRUE(download.ok) << download.error();
    auto waiting = folder_listing(installed.parent_path());
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_TRUE(waiting.begin()->first.starts_with(".kestrune-desktop.")) << waiting.begin()->first;
    EXPECT_EQ(waiting.begin()->second, 0600u);
    EXPECT_EQ(read_text(installed.parent_path() / waiting.begin()->first), package);

    ASSERT_TRUE(app->call("plugin:updater|install", Json{{"rid", check.value["rid"]}}).ok);
    EXPECT_EQ(folder_listing(installed.parent_path()),
              (std::map<std::string, unsigned>{{"kestrune-desktop", 0755u}}));
    EXPECT_EQ(read_text(installed), package);
}

// A package longer than the limit is refused as soon as that shows: by the length the server
// announces, else by the bytes as they arrive. Nothing of it is kept.
TEST_F(Updater, APackageOverTheLimitIsRefusedAsItArrives) {
    // An old program is put in place so the test can check that a refused package leaves it
    // untouched.
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << "the old program";
    const auto before = folder_listing(installed.parent_path());
    const std::string signature = base64(release.sign(dir.path(), package));
    // The raw responses use HTTP/1.0. Without Content-Length the body ends when the connection
    // closes, so the size shows only while the bytes arrive.
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
    const std::string announced =
        head + "Content-Length: " + std::to_string(package.size()) + "\r\n\r\n" + package;
    const std::string unannounced = head + "\r\n" + package;
    const struct {
        const char* what;
        std::string response;
        std::uint64_t limit;
        std::string refusal; // empty: installed
    } cases[] = {
        {"announced over the limit", announced, package.size() - 1,
         "announces 20015 bytes, more than the limit of 20014 bytes"},
        {"growing over the limit", unannounced, package.size() - 1,
         "holds more than the limit of 20014 bytes"},
        {"unannounced, at the limit", unannounced, package.size(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publish("0.12.0", signature, package);
        // Replaces the package path that `publish` set with the case's raw response, while the
        // manifest still points at it.
        server.serve_response("/pkg/kestrune.AppImage", c.response);
        // A fresh page per case, so each case gets its own rid and its own event list.
        auto app = page(url("/desktop/updates.json"), true, c.limit);
        auto check = app->call("plugin:updater|check");
        ASSERT_TRUE(check.ok) << check.error();
        auto answer =
            app->call("plugin:updater|download_and_install", Json{{"rid", check.value["rid"]}});
        const auto events = app->events().events_named("updater:progress");
        if (c.refusal.empty()) {
            EXPECT_TRUE(answer.ok) << answer.error();
            EXPECT_EQ(read_text(installed), package);
            continue;
        }
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.error().find(c.refusal), std::string::npos) << answer.error();
        // An unchanged listing means no waiting file is left behind after the refusal.
        EXPECT_EQ(folder_listing(installed.parent_path()), before);
        EXPECT_EQ(read_text(installed), "the old program");
        for (const auto& event : events)
            EXPECT_NE(event.payload["event"], "Finished");
    }
}

TEST_F(Updater, LegacySignatureFileTextVerifiesToo) {
    // The last argument asks for the legacy signature file text, which the manifest carries as is,
    // without base64.
    publish("0.12.1", release.sign(dir.path(), package, true), package);
    auto app = page(url("/desktop/updates.json"));
    auto check = app->call("plugin:updater|check");
    ASSERT_TRUE(check.ok) << check.error();
    auto download = app->call("plugin:updater|download", Json{{"rid", check.value["rid"]}});
    ASSERT_TRUE(download.ok) << download.error();
    // After `download` alone the program path must not exist yet; only `install` creates it.
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_TRUE(app->call("plugin:updater|install", Json{{"rid", check.value["rid"]}}).ok);
    EXPECT_EQ(read_text(installed), package);
}

TEST_F(Updater, PackagesThatDoNotVerifyAreNeverInstalled) {
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << "the old program";
    // Each case gives a reason the refusal message must contain, besides the general "the update
    // package is refused".
    const std::vector<std::tuple<const char*, std::string, std::string, std::string>> cases = {
        {"signed by another key", base64(stranger.sign(dir.path(), package)), package,
         "the signature was made with another key"},
        {"package changed after signing", base64(release.sign(dir.path(), package)), package + "!",
         "does not verify"},
        {"not a signature", base64("untrusted comment: x\nnot base64\n"), package,
         "invalid minisign signature"},
    };
    for (const auto& [name, signature, served, reason] : cases) {
        SCOPED_TRACE(name);
        publish("0.13.0", signature, served);
        auto app = page(url("/desktop/updates.json"));
        auto check = app->call("plugin:updater|check");
        ASSERT_TRUE(check.ok) << check.error();
        auto answer =
            app->call("plugin:updater|download_and_install", Json{{"rid", check.value["rid"]}});
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.error().find("the update package is refused"), std::string::npos)
            << answer.error();
        EXPECT_NE(answer.error().find(reason), std::string::npos) << answer.error();
        EXPECT_EQ(read_text(installed), "the old program");
        // A refused download does not count as downloaded, so a later `install` with the same rid
        // is refused too.
        EXPECT_EQ(app->call("plugin:updater|install", Json{{"rid", check.value["rid"]}}).error(),
                  "the update has not been downloaded");
    }
}

TEST_F(Updater, TransportMustBeTrustedHttps) {
    publish("0.12.0", base64(release.sign(dir.path(), package)), package);
    // Untrusted authority, a host the certificate does not name, and plain HTTP.
    for (auto [endpoint, trusted] : std::vector<std::pair<std::string, bool>>{
             {url("/desktop/updates.json"), false},
             {url("/desktop/updates.json", "127.0.0.1"), true},
             {"http://localhost:" + std::to_string(server.port()) + "/desktop/updates.json",
              true}}) {
        SCOPED_TRACE(endpoint);
        auto check = page(endpoint, trusted)->call("plugin:updater|check");
        EXPECT_FALSE(check.ok);
        EXPECT_FALSE(check.error().empty());
    }
}

TEST(SemVer, ParseAndPrecedence) {
    // These are refused: missing parts, a fourth part, leading zeros in numbers, an empty
    // pre-release or build, an empty identifier, a "v" prefix and a non-numeric part.
    for (const char* invalid : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-a..b",
                                "1.2.3-01", "1.2.x", "v1.2.3", "1.2.3+"})
        EXPECT_FALSE(aerie::parse_semver(invalid)) << invalid;
    // Each entry must sort below the next. Numeric identifiers compare as numbers (beta.2 <
    // beta.11). Numeric sorts below alphanumeric (alpha.1 < alpha.beta). A shorter identifier list
    // sorts below a longer one (alpha < alpha.1). Any pre-release sorts below its release.
    const std::vector<const char*> ascending = {
        "0.11.6",        "0.11.7-alpha",   "0.11.7-alpha.1", "0.11.7-alpha.beta",
        "0.11.7-beta.2", "0.11.7-beta.11", "0.11.7-rc.1",    "0.11.7",
        "0.11.10",       "0.12.0",         "1.0.0"};
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        auto a = aerie::parse_semver(ascending[i]), b = aerie::parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_TRUE(aerie::compare_semver(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
    }
    // Build metadata after "+" is ignored when comparing.
    EXPECT_TRUE(aerie::compare_semver(*aerie::parse_semver("1.0.0+build.5"),
                                      *aerie::parse_semver("1.0.0")) == 0);
}

} // namespace
