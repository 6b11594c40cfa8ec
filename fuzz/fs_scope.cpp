// The fs plugin's scope check against what the system opens. Each input spells a path from the
// names of a fixture tree that holds the application's folders, the web view's denied folder
// and a folder outside, joined by links that stay inside, lead out, lead into the denied
// folder, loop or dangle. Checked for every path:
// - what the fs plugin opens for an allowed path is that path itself, and lies inside the
//   application's folders and outside the web view's, as the kernel names the opened object;
// - where the system itself opens the path (following its links), the check allows it exactly
//   when that object lies there, and the plugin opens that same object;
// - a folder the plugin creates lies there too, and nothing appears anywhere else.

#include "framework/core/app_paths.hpp"
#include "framework/core/capability.hpp"
#include "framework/plugins/link_free_open.hpp"
#include "framework/plugins/permission_manifests.hpp"
#include "framework/plugins/scope.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using aerie::plugins::make_folder_without_links;
using aerie::plugins::open_without_links;
using aerie::plugins::resolve_in_fs_scope;
using aerie::plugins::resolve_path_variables;

constexpr std::string_view identifier = "com.kestrune.app";

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    std::fprintf(stderr, "property broken: %s\npath: ", what.c_str());
    for (unsigned char c : path)
        std::fprintf(stderr, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

void write_file(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("content", file);
    std::fclose(file);
}

// The fixture below a fresh temporary folder, with the application's folders there.
struct Fixture {
    fs::path root;
    aerie::AppPaths paths{std::string(identifier)};
    aerie::Json scope;
    std::vector<fs::path> allowed;
    fs::path denied;
    fs::path outside;

    Fixture() {
        // A memory file system where there is one: creating and removing folders on a disk
        // takes ten times as long.
        std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        pattern += "/fs-scope-fuzz-XXXXXX";
        root = fs::canonical(::mkdtemp(pattern.data()));
        for (auto [variable, folder] : {std::pair{"HOME", "home"},
                                        {"XDG_DATA_HOME", "data"},
                                        {"XDG_CONFIG_HOME", "config"},
                                        {"XDG_CACHE_HOME", "cache"}})
            ::setenv(variable, (root / folder).c_str(), 1);
        fs::path data = root / "data" / identifier;
        outside = root / "outside";
        denied = data / aerie::webview_data_folder;
        allowed = {data, root / "config" / identifier, root / "cache" / identifier};
        write_file(data / "a.txt");
        write_file(data / "sub" / "b.txt");
        write_file(denied / "cache" / "entry");
        write_file(outside / "secret.txt");
        write_file(root / "cache" / identifier / "a.txt");
        fs::create_directories(root / "config" / identifier);
        fs::create_directories(data / "logs");
        fs::create_symlink("sub", data / "in");
        fs::create_symlink("../../outside", data / "out");
        fs::create_symlink(aerie::webview_data_folder, data / "wk");
        fs::create_symlink("..", data / "up");
        fs::create_symlink("loop", data / "loop");
        fs::create_symlink(outside / "nothing", data / "dangling");
        fs::create_symlink("..", data / "sub" / "back");
        fs::create_symlink(outside / "secret.txt", data / "secret");
        fs::create_symlink(data, outside / "toapp");
        fs::current_path(outside);
        // The scope the fs plugin's default permission set gives, as the application grants it.
        aerie::Capability capability{true, {"*"}, {}, {"fs:default"}};
        auto access =
            aerie::resolve_capabilities({capability}, aerie::plugins::framework_manifests());
        if (!access)
            fail("no access data: " + access.error(), "");
        scope = access->global_scope("fs");
    }

    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Whether the scope should allow `path`, an object's name as the kernel gives it.
    bool inside(const fs::path& path) const {
        auto below = [&](const fs::path& folder) {
            const std::string& text = path.native();
            return text == folder.native() ||
                   (text.starts_with(folder.native()) && text[folder.native().size()] == '/');
        };
        bool in_allowed = false;
        for (const auto& folder : allowed)
            in_allowed = in_allowed || below(folder);
        return in_allowed && !below(denied);
    }

    // The names in the folders a created folder must not appear in, in one text.
    std::string guarded_listing() const {
        std::string listing;
        for (const fs::path& folder :
             {root, root / "data", root / "config", root / "cache", outside, denied})
            for (const auto& entry : fs::directory_iterator(folder))
                listing += entry.path().native() + '\n';
        return listing;
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The name the kernel gives the object behind `fd`.
fs::path opened_name(int fd) {
    std::array<char, 4096> name{};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = ::readlink(link.c_str(), name.data(), name.size() - 1);
    return length < 0 ? fs::path() : fs::path(std::string(name.data(), length));
}

// The pieces a path is spelled from; the last is the fixture's root folder.
constexpr std::string_view nul("\0", 1);
constexpr std::array<std::string_view, 31> names = {
    "",          ".",          "..",     "a.txt",   "sub",        "b.txt",    "webkit",
    "cache",     "entry",      "in",     "out",     "wk",         "up",       "loop",
    "dangling",  "back",       "secret", "outside", "secret.txt", "toapp",    identifier,
    "data",      "config",     "logs",   nul,       "x",          "$APPDATA", "$APPLOCALDATA",
    "$APPCACHE", "$APPCONFIG", "$APPLOG"};

// A path spelled from the input: each byte names one piece (its low five bits) and says
// whether a "/" goes before it (bit 0x20 clear). Paths stay well within the length up to which
// the kernel names an opened object.
std::string spelled_path(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t longest = 2048;
    std::string path;
    for (std::size_t i = 0; i < size && path.size() < longest; ++i) {
        if (i > 0 && !(data[i] & 0x20))
            path += '/';
        std::size_t piece = data[i] & 0x1f;
        path += piece < names.size() ? names[piece] : fixture().root.native();
    }
    return path;
}

// The folders on the way to `path` that do not exist yet, the deepest first.
std::vector<fs::path> missing_folders(const fs::path& path) {
    std::vector<fs::path> missing;
    struct stat attributes;
    for (fs::path folder = path; folder != folder.root_path(); folder = folder.parent_path()) {
        if (::lstat(folder.c_str(), &attributes) == 0)
            break;
        missing.push_back(folder);
    }
    return missing;
}

void check_created(const Fixture& f, const fs::path& target, bool parents,
                   const std::string& text) {
    std::vector<fs::path> missing = missing_folders(target);
    std::string before = f.guarded_listing();
    if (make_folder_without_links(target, 0700, parents)) {
        auto made = open_without_links(target, O_PATH | O_DIRECTORY);
        if (!made || opened_name(made->get()) != target || !f.inside(target))
            fail("a created folder is not the checked one inside the scope", text);
    }
    for (const auto& folder : missing)
        ::rmdir(folder.c_str());
    if (f.guarded_listing() != before)
        fail("creating a folder changed a folder outside the scope", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Fixture& f = fixture();
    std::string text = spelled_path(data, size);
    auto given = resolve_path_variables(text, f.paths);
    if (!given)
        return 0;
    auto checked = resolve_in_fs_scope(f.scope, f.paths, *given);

    fs::path opened;
    if (checked) {
        if (!checked->is_absolute() || *checked != checked->lexically_normal())
            fail("the checked path is not absolute and normal", text);
        if (auto fd = open_without_links(*checked, O_PATH)) {
            opened = opened_name(fd->get());
            if (opened != *checked)
                fail("the plugin opened " + opened.string() + " for " + checked->string(), text);
            if (!f.inside(opened))
                fail("the plugin opened " + opened.string() + " outside the scope", text);
        }
    }

    if (given->native().find('\0') == std::string::npos) {
        int fd = ::open(given->c_str(), O_PATH | O_CLOEXEC);
        if (fd >= 0) {
            fs::path seen = opened_name(fd);
            ::close(fd);
            if (checked.ok() != f.inside(seen))
                fail(std::string(checked ? "allowed" : "refused") + " although the system opens " +
                         seen.string(),
                     text);
            if (checked && opened != seen)
                fail("the system opens " + seen.string() + ", the plugin " + opened.string(), text);
        }
    } else if (checked) {
        fail("a path holding a NUL byte is allowed", text);
    }

    if (checked && opened.empty()) {
        check_created(f, *checked, false, text);
        check_created(f, *checked, true, text);
    }
    return 0;
}
