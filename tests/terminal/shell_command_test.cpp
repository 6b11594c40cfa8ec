/*
 * Tests how the terminal picks where a shell starts and which shell it runs. choose_working_folder
 * takes the requested path, then HOME, then "."; shell_program then keeps a working directory only
 * when it is a folder; find_shell takes SHELL, then bash on PATH, then /bin/sh. Each test builds a
 * table of cases around temporary folders and checks them in turn, streaming the case's input so a
 * failure names the case that broke.
 */
#include "terminal/shell_command.hpp"
#include "test_page.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrune::testing {
namespace {

using terminal::choose_working_folder;

TEST(ShellWorkingFolder, FallsBackToHomeThenToTheCurrentFolder) {
    // home stands in for HOME and work holds both a folder and a plain file, so a folder can be
    // told from a path that exists but is no folder.
    TempDir home, work;
    std::ofstream(work / "file.txt") << "x";
    const std::string folder = work.path().string();
    const std::string file = (work / "file.txt").string();

    struct Case {
        std::optional<std::string> cwd;
        std::optional<std::string> home;
        std::string expected;
    };
    // An existing file is accepted here and only a missing or blank path falls back, so this
    // choice checks existence alone. Blank includes tabs and the ideographic space U+3000. With no
    // usable HOME the answer is "." in both last cases.
    const Case cases[] = {
        {folder, home.path().string(), folder},
        {file, home.path().string(), file},
        {std::nullopt, home.path().string(), home.path().string()},
        {"", home.path().string(), home.path().string()},
        {" \t\u3000", home.path().string(), home.path().string()},
        {(work / "missing").string(), home.path().string(), home.path().string()},
        // Used exactly as sent: white space around a folder makes another path.
        {" " + folder + " ", home.path().string(), home.path().string()},
        {std::nullopt, std::nullopt, "."},
        {std::nullopt, std::string("\xFF/bad"), "."},
    };
    for (const auto& c : cases) {
        // HOME takes this case's value only for the iteration, so one case's environment does not
        // leak into the next.
        ScopedEnv home_variable("HOME", c.home);
        EXPECT_EQ(choose_working_folder(c.cwd), c.expected) << c.cwd.value_or("(none)");
    }
}

// Unlike the first test, a plain file passed as the chosen path is dropped here in favour of HOME.
TEST(ShellWorkingFolder, AFolderThatIsNoFolderGivesWayToTheEnvironmentsHome) {
    TempDir home, work;
    std::ofstream(work / "file.txt") << "x";
    struct Case {
        std::filesystem::path chosen;
        std::string home;
        std::optional<std::filesystem::path> expected;
    };
    // When HOME is also no folder, as in the last two cases, working_dir is left empty rather than
    // set to a path that cannot be entered.
    const Case cases[] = {
        {work.path(), home.path().string(), work.path()},
        {work / "file.txt", home.path().string(), home.path()},
        {work / "file.txt", (work / "file.txt").string(), std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // PATH is the same for every case, so only the chosen path and HOME decide working_dir.
        terminal::ShellCommand command{c.chosen, {{"HOME", c.home}, {"PATH", "/usr/bin:/bin"}}};
        EXPECT_EQ(terminal::shell_program(command).working_dir, c.expected) << c.chosen;
    }
}

TEST(ShellProgram, TakesShellThenBashOnPathThenBinSh) {
    TempDir dir;
    // Writes a tiny script and sets its mode; mode 0644 leaves it without execute bits, which is
    // what the plain_file case relies on.
    auto make = [&](const std::string& relative, mode_t mode) {
        auto path = dir / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), mode);
        return path.string();
    };
    const auto own_shell = make("own/zsh", 0755);
    const auto plain_file = make("own/plain", 0644);
    const auto bash = make("bin/bash", 0755);
    const auto named = make("bin/fish", 0755);
    const auto bin = (dir / "bin").string();
    const auto empty = (dir / "empty").string();
    std::filesystem::create_directories(empty);

    struct Case {
        std::optional<std::string> shell;
        std::string path;
        std::string expected;
    };
    // An executable SHELL wins; a non-executable SHELL falls through to bash on PATH; a bare name
    // is looked up on PATH; an empty SHELL counts as unset. Empty PATH entries and folders without
    // bash are passed over, and with nothing found the answer is /bin/sh.
    const Case cases[] = {
        {own_shell, bin, own_shell},
        {plain_file, bin, bash},
        {"fish", bin, named},
        {"", bin, bash},
        {std::nullopt, "::" + empty + ":" + bin, bash},
        {std::nullopt, empty, "/bin/sh"},
        {(dir / "missing").string(), empty, "/bin/sh"},
    };
    for (const auto& c : cases) {
        // The table holds only PATH until SHELL is added, so the unset cases really have no SHELL
        // entry.
        terminal::EnvironmentTable table{{"PATH", c.path}};
        if (c.shell)
            table["SHELL"] = *c.shell;
        EXPECT_EQ(terminal::find_shell(table), c.expected) << c.shell.value_or("(unset)");
    }
}

} // namespace
} // namespace kestrune::testing
