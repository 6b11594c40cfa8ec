// The memory and time the updater takes to download an update package whose signature does not
// verify, served over HTTPS on 127.0.0.1 (openssl s_server): a package of 1,200 MB announced
// by its length, the same without its length, and one of 500 MB, under the package limit,
// which is downloaded whole and checked. The figure is the growth of the process's peak
// resident memory over each download, against the package's size as the reference.
#include "framework/core/application.hpp"
#include "framework/plugins/updater/updater_plugin.hpp"
#include "framework_page.hpp"
#include "https_server.hpp"
#include "minisign_key.hpp"
#include "process_status.hpp"
#include "test_page.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

namespace {

namespace fs = std::filesystem;
using aerie::Json;
using kestrune::testing::base64;
using kestrune::testing::read_text;
using kestrune::testing::status_kib;

class DroppedEvents final : public aerie::EventSink {
public:
    void deliver(const std::string&, const aerie::OrderedJson&) override {}
};

// Writes the whole response for a package of `megabytes` MB, with its length or without.
void write_response(const fs::path& file, std::size_t megabytes, bool announced) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (announced)
        out << "Content-Length: " << megabytes * 1000 * 1000 << "\r\n";
    out << "\r\n";
    const std::string block(1000 * 1000, 'P');
    for (std::size_t i = 0; i < megabytes; ++i)
        out << block;
}

aerie::InvokeAnswer call(aerie::Application& app, const std::string& command, Json args) {
    auto promise = std::make_shared<std::promise<aerie::InvokeAnswer>>();
    auto answer = promise->get_future();
    aerie::Resolver resolver(
        [promise](aerie::InvokeAnswer a) { promise->set_value(std::move(a)); });
    app.invoke(aerie::CommandInvocation{
        aerie::InvokeMessage{aerie::InvokingWebview{"main", "main", true, app.handle()},
                             {},
                             command,
                             std::move(args),
                             nullptr},
        std::move(resolver)});
    return answer.get();
}

} // namespace

int main() {
    kestrune::testing::TempDir dir;
    const fs::path www = dir / "www";
    fs::create_directories(www);
    kestrune::testing::TestCertificates certificates(dir.path());
    kestrune::testing::HttpsServer server(www, certificates);
    const kestrune::testing::MinisignKey release(dir.path(), "release");
    const std::string signature = base64(release.sign(dir.path(), "another program"));
    const std::string base = "https://localhost:" + std::to_string(server.port());

    const struct {
        const char* what;
        std::size_t megabytes;
        bool announced;
    } packages[] = {
        {"1,200 MB, its length announced", 1200, true},
        {"1,200 MB, its length not announced", 1200, false},
        {"500 MB, its length announced", 500, true},
    };
    for (const auto& package : packages) {
        write_response(www / "pkg" / "kestrune.AppImage", package.megabytes, package.announced);
        Json document{{"version", "0.12.0"},
                      {"platforms",
                       {{"linux-x86_64",
                         {{"url", base + "/pkg/kestrune.AppImage"}, {"signature", signature}}},
                        {"linux-aarch64",
                         {{"url", base + "/pkg/kestrune.AppImage"}, {"signature", signature}}}}}};
        server.serve("/desktop/updates.json", document.dump());

        // The program's own configuration, with the test's endpoint and key.
        aerie::ApplicationContext context = kestrune::testing::generated_test_context();
        context.config.plugins["updater"] = {
            {"endpoints", Json::array({base + "/desktop/updates.json"})},
            {"pubkey", base64(read_text(release.public_file))}};
        aerie::Builder builder;
        fs::create_directories(dir / "installed");
        builder.plugin(aerie::plugins::make_updater_plugin(
            {certificates.ca_file.string(), dir / "installed" / "kestrune-desktop"}));
        builder.event_sink(std::make_shared<DroppedEvents>());
        auto app = builder.build(std::move(context));
        if (!app) {
            std::fprintf(stderr, "the application did not build: %s\n", app.error().c_str());
            return 1;
        }
        auto check = call(**app, "plugin:updater|check", Json::object());
        if (!check.ok) {
            std::fprintf(stderr, "the check failed: %s\n", check.body.c_str());
            return 1;
        }
        // The peak starts again from what the process holds now (see proc(5), clear_refs).
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = status_kib("VmHWM");
        const auto started = std::chrono::steady_clock::now();
        auto download =
            call(**app, "plugin:updater|download", Json{{"rid", Json::parse(check.body)["rid"]}});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double grown_mib = static_cast<double>(status_kib("VmHWM") - before) / 1024;
        std::printf("package of %s with a bad signature (%.1f s, %s): peak memory grew by %.1f "
                    "MiB against the package's %.0f MiB, ratio %.3f\n",
                    package.what, seconds, download.ok ? "downloaded" : "refused", grown_mib,
                    package.megabytes * 1e6 / (1 << 20),
                    grown_mib / (package.megabytes * 1e6 / (1 << 20)));
        std::printf("  answer: %s\n", download.body.substr(0, 200).c_str());
        (*app)->shutdown();
    }
    return 0;
}
