/*
 * Checks the release package as installed: its control fields, that Depends covers every shared
 * library the program links, the program's mode and stripped sections, the desktop entry and icon
 * sizes, and the command-line answers and manual page. The last test checks that the unpacked copy
 * opens its window. Every test first unpacks the one .deb in RELEASE_PACKAGES into a fresh root,
 * and most compare against the values in config/application.hpp.
 */
#include "config/application.hpp"
#include "https_server.hpp"
#include "installed_copy.hpp"
#include "platform/child_process.hpp"

#include <regex>
#include <set>
#include <sys/stat.h>

// The process environment, copied without DISPLAY for the command-line test.
extern char** environ;

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

fs::path release_deb() {
    return only_file(RELEASE_PACKAGES, ".deb");
}

std::string control_field(const fs::path& deb, const std::string& field) {
    std::string value = run_tool({"dpkg-deb", "-f", deb, field});
    // The trailing newlines dpkg-deb prints are cut; a value made only of newlines gives npos + 1,
    // that is 0, and so an empty string.
    return value.substr(0, value.find_last_not_of('\n') + 1);
}

// The packages a Depends field names, without versions or alternatives' operators.
std::set<std::string> named_packages(const std::string& depends) {
    std::set<std::string> names;
    // A name counts at the start or after a comma or bar with optional spaces, so "libc6 (>=
    // 2.34), libgtk-3-0 | libgtk-4" gives libc6, libgtk-3-0 and libgtk-4, while the version
    // follows a space and is skipped.
    const std::regex name(R"((?:^|[,|]\s*)([a-z0-9][a-z0-9+.-]+))");
    for (std::sregex_iterator it(depends.begin(), depends.end(), name), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

// The width and height a PNG file's header gives.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& file) {
    // Width and height are the big-endian words at offsets 16 and 20; bytes 00 00 00 80 there read
    // as 128, and a file shorter than 24 bytes yields values built from fewer bytes.
    const std::string bytes = read_file(file).substr(0, 24);
    auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = at; i < at + 4 && i < bytes.size(); ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << file;
    return {word(16), word(20)};
}

class ReleasePackage : public InstalledCopyTest {
protected:
    void SetUp() override {
        InstalledCopyTest::SetUp();
        unpack(release_deb());
    }
};

TEST_F(ReleasePackage, CarriesTheConfigurationsPackageInformation) {
    const fs::path deb = release_deb();
    EXPECT_EQ(control_field(deb, "Package"), config::package_name);
    EXPECT_EQ(control_field(deb, "Version"), config::version);
    const std::string description = control_field(deb, "Description");
    // The first line of Description is the summary and must equal the configured one; the lines
    // after it are the extended description.
    EXPECT_EQ(description.substr(0, description.find('\n')), config::description);
    EXPECT_NE(description.find('\n'), std::string::npos) << "an extended description follows";
    EXPECT_EQ(control_field(deb, "Recommends"), "ripgrep");
}

TEST_F(ReleasePackage, DependsOnThePackagesOfEverySharedLibraryTheProgramNeeds) {
    const std::set<std::string> depends = named_packages(control_field(release_deb(), "Depends"));
    const std::string dynamic = run_tool({"readelf", "-d", program()});
    // Each NEEDED entry of the program's dynamic section, such as libgtk-3.so.0, must come from a
    // package that Depends names.
    const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    std::size_t libraries = 0;
    for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), needed), end; it != end; ++it) {
        ++libraries;
        const std::string library = (*it)[1];
        // The installed packages holding a file of that name, one of which the package names.
        const std::string owners = run_tool({"dpkg-query", "-S", "*/" + library});
        bool named = false;
        std::istringstream lines(owners);
        for (std::string line; std::getline(lines, line);) {
            // dpkg-query lines read like "libgtk-3-0:amd64: /usr/lib/..." or "a, b: path"; cutting
            // at the first colon or comma keeps only the first package name, here libgtk-3-0.
            std::string owner = line.substr(0, line.find_first_of(":,"));
            named = named || depends.contains(owner);
        }
        EXPECT_TRUE(named) << library << " comes from " << owners;
    }
    // A floor on the count keeps a readelf output that matched nothing from passing unnoticed.
    EXPECT_GE(libraries, 5u);
    for (const char* library_package : {"libwebkit2gtk-4.1-0", "libgtk-3-0", "libsecret-1-0"})
        EXPECT_TRUE(depends.contains(library_package)) << library_package;
}

TEST_F(ReleasePackage, InstallsAStrippedProgramItsDesktopEntryAndIcons) {
    struct stat attributes {};
    ASSERT_EQ(stat(program().c_str(), &attributes), 0);
    // Mode 0755 with neither .debug_info nor .symtab means the program is executable by everyone
    // and stripped.
    EXPECT_EQ(attributes.st_mode & 0777, 0755u);
    const std::string sections = run_tool({"readelf", "-S", "-W", program()});
    EXPECT_EQ(sections.find(".debug_info"), std::string::npos);
    EXPECT_EQ(sections.find(".symtab"), std::string::npos);

    const std::string identifier(config::identifier);
    const fs::path entry = root_ / "usr/share/applications" / (identifier + ".desktop");
    run_tool({"desktop-file-validate", entry});
    const std::string text = read_file(entry);
    // Menus file it by its category and find it by its keywords.
    for (const std::string& line : std::vector<std::string>{
             "Name=" + std::string(config::product_name), "Exec=kestrune-desktop",
             "Icon=" + identifier, "StartupWMClass=kestrune-desktop", "Categories=Development;"})
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
    // Keywords must hold at least one entry, each ended by a semicolon.
    EXPECT_TRUE(std::regex_search(text, std::regex("\nKeywords=([^;\n]+;)+\n"))) << text;

    // Folder of the hicolor theme, and the icon's size in pixels.
    for (const auto& [folder, pixels] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"32x32", 32}, {"128x128", 128}, {"128x128@2", 256}}) {
        const fs::path icon =
            root_ / "usr/share/icons/hicolor" / folder / "apps" / (identifier + ".png");
        ASSERT_TRUE(fs::exists(icon)) << icon;
        EXPECT_EQ(png_size(icon), std::make_pair(pixels, pixels)) << icon;
    }
}

// As any program in /usr/bin with a manual page: --help and --version answer on the terminal
// (with no display, so no window could open), anything else it does not take is refused with
// status 2, and the manual page lists the options.
TEST_F(ReleasePackage, InstalledProgramAnswersHelpAndVersionWithoutAWindow) {
    std::vector<std::string> environment;
    // DISPLAY is dropped so that no window could open even if the program tried to open one.
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("DISPLAY="))
            environment.emplace_back(*entry);
    auto run = [&](const std::string& argument) {
        auto output = platform::run_captured({{program(), argument}, std::nullopt, environment});
        EXPECT_TRUE(output) << output.error();
        // A run that cannot be started reports exit code -1, which fails the checks below.
        return output ? *output : platform::ChildOutput{-1, {}, {}};
    };
    for (const char* help : {"--help", "-h"}) {
        const auto answer = run(help);
        EXPECT_EQ(answer.exit_code, 0) << help << ": " << answer.stderr_bytes;
        EXPECT_TRUE(answer.stdout_bytes.starts_with("Usage: kestrune-desktop ")) << help;
    }
    const auto version = run("--version");
    EXPECT_EQ(version.exit_code, 0) << version.stderr_bytes;
    EXPECT_EQ(version.stdout_bytes,
              std::string(config::product_name) + " " + std::string(config::version) + "\n");
    const auto refused = run("--no-such-option");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.stderr_bytes.find("--no-such-option"), std::string::npos);

    const std::string manual =
        run_tool({"gzip", "-dc", (root_ / "usr/share/man/man1/kestrune-desktop.1.gz").string()});
    // Only the text from the OPTIONS section on is searched; options appear with backslash-escaped
    // hyphens, as the manual source writes them.
    const std::size_t options_at = manual.find(".SH OPTIONS");
    ASSERT_NE(options_at, std::string::npos) << manual;
    const std::string options = manual.substr(options_at);
    for (const char* option : {".BR \\-h ", "\\-\\-help", "\\-\\-version", "\\-\\-automation"})
        EXPECT_NE(options.find(option), std::string::npos) << option;
}

TEST_F(ReleasePackage, InstalledCopyOpensItsWindowAndAnswersCommands) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The process the driver started must run the unpacked file and not some other installed copy.
    EXPECT_TRUE(fs::equivalent("/proc/" + std::to_string(program_process()) + "/exe", program()));
    auto title = session().title();
    ASSERT_TRUE(title) << title.error();
    EXPECT_EQ(*title, config::product_name);
    EXPECT_EQ(page("return await window.desktop.updater.getVersion();"), config::version);
    aerie::Json diagnostics =
        page("return await window.__AERIE__.core.invoke('installer_get_diagnostics');");
    // value with a default gives an empty string for a missing key, so the check fails instead of
    // throwing.
    EXPECT_EQ(diagnostics.value("platform", ""), "linux") << diagnostics.dump();
}

} // namespace
} // namespace kestrune::testing
