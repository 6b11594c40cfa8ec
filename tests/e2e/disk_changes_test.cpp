#include "page_test.hpp"

#include <optional>

namespace kestrune::testing {
namespace {

using aerie::Json;

const std::string enter = "\xEE\x80\x87"; // U+E007
const std::string ctrl = "\xEE\x80\x89";  // U+E009: pressed, and released when sent again
const std::string end = "\xEE\x80\x90";   // U+E010
const std::string save_keys = ctrl + "s" + ctrl;
// Ctrl+End: the caret goes to the end of the text.
const std::string to_end = ctrl + end + ctrl;

std::string row(const std::filesystem::path& path) {
    return ".tree-row[data-path=" + Json(path.string()).dump() + "]";
}

std::string tab(const std::filesystem::path& path) {
    return ".editor-tab[data-path=" + Json(path.string()).dump() + "]";
}

// Files of a vault that another program changes, renames and deletes while the page has them
// open: the test itself is that program.
class DiskChanges : public PageTest {
protected:
    void SetUp() override {
        write_text(vault() / "keep.md", "keep\n");
        write_text(other() / "o.md", "other\n");
        PageTest::SetUp();
    }

    std::filesystem::path vault() const { return folders_.path() / "notes"; }
    std::filesystem::path other() const { return folders_.path() / "other"; }

    void wait_for_row(const std::filesystem::path& path) {
        wait("return !!document.querySelector(" + js(row(path)) + ");");
    }

    // Opens `path` from the tree (clicked again when a redraw of the tree took the click) and
    // waits until the editor shows it, and `text` when given.
    void open(const std::filesystem::path& path, std::optional<std::string> text = std::nullopt) {
        wait_for_row(path);
        click_until(row(path), "return document.getElementById('editor-path')?.textContent === " +
                                   js(path.string()) + ";");
        if (text)
            wait_text(*text);
    }

    void wait_text(const std::string& text) {
        wait("const t = document.getElementById('editor-text'); return t && t.value === " +
             js(text) + " && document.getElementById('editor-path').textContent !== '';");
    }

    std::string text() { return page("return document.getElementById('editor-text').value;"); }

    // What the tab of `path` says of its file on disk: "same", "changed" or "gone".
    void wait_disk(const std::filesystem::path& path, const std::string& state) {
        wait("const t = document.querySelector(" + js(tab(path)) +
             "); return t && t.dataset.disk === " + js(state) + ";");
    }

    std::string notice() {
        return page("return document.getElementById('editor-disk-notice').textContent;");
    }

    // Saves with Ctrl+S and waits for the question titled `title`.
    void save_asking(const std::string& title) {
        type("#editor-text", save_keys);
        wait("const d = document.getElementById('dialog'); return d && "
             "d.querySelector('h2').textContent === " +
             js(title) + ";");
    }

    void wait_saved(const std::string& name) {
        wait("return document.getElementById('editor-status').textContent === " +
             js("Saved " + name) + ";");
    }

    TempDir folders_;
};

TEST_F(DiskChanges, AFileChangedOnDiskUnderUnsavedEditsIsShownAndSaveAsksWhatToDo) {
    const auto d = vault() / "d.md";
    write_text(d, "theirs 1\n");
    use_vaults({vault()});
    open(d, "theirs 1\n");
    type("#editor-text", to_end + "mine");
    write_text(d, "theirs 2\n");
    wait_disk(d, "changed");
    EXPECT_EQ(text(), "theirs 1\nmine");
    EXPECT_NE(notice().find("d.md changed on disk. Your edits are kept"), std::string::npos)
        << notice();

    // Cancel is the default and writes nothing.
    save_asking("d.md changed on disk");
    EXPECT_EQ(page("return document.activeElement.id;"), "changed-cancel");
    type("#changed-cancel", enter);
    wait("return !document.getElementById('dialog');");
    EXPECT_EQ(read_text(d), "theirs 2\n");

    save_asking("d.md changed on disk");
    click("#changed-overwrite");
    wait_saved("d.md");
    EXPECT_EQ(read_text(d), "theirs 1\nmine");
    wait_disk(d, "same");

    // Reloading from disk discards the edits and shows the file as it is.
    type("#editor-text", to_end + " again");
    write_text(d, "theirs 3\n");
    wait_disk(d, "changed");
    save_asking("d.md changed on disk");
    click("#changed-reload");
    wait_text("theirs 3\n");
    EXPECT_EQ(read_text(d), "theirs 3\n");
    EXPECT_EQ(
        page("return document.querySelector(" + js(tab(d) + " .tab-title") + ").textContent;"),
        "d.md");
}

TEST_F(DiskChanges, ACleanTabShowsWhatAnotherProgramWroteAndAnEditKeepsIt) {
    const auto g = vault() / "g.md";
    write_text(g, "one\n");
    use_vaults({vault()});
    open(g, "one\n");
    write_text(g, "two\n");
    wait_text("two\n");

    // Another file shown meanwhile; the tab of g.md shows the newest text when shown again.
    open(vault() / "keep.md", "keep\n");
    write_text(g, "three\n");
    click_until(tab(g) + " .tab-title",
                "return document.getElementById('editor-path')?.textContent === " + js(g.string()) +
                    ";");
    wait_text("three\n");
    type("#editor-text", to_end + "edited");
    type("#editor-text", save_keys);
    wait_saved("g.md");
    EXPECT_EQ(read_text(g), "three\nedited");
}

TEST_F(DiskChanges, AFileDeletedOrRenamedOnDiskIsNotWrittenAgainUnasked) {
    const auto e = vault() / "e.md";
    const auto f = vault() / "f.md";
    write_text(e, "kept\n");
    write_text(f, "eff\n");
    use_vaults({vault()});
    open(e, "kept\n");
    type("#editor-text", to_end + "edited");
    std::filesystem::remove(e);
    wait_disk(e, "gone");
    EXPECT_NE(notice().find("e.md is no longer on disk"), std::string::npos) << notice();
    EXPECT_EQ(text(), "kept\nedited");

    save_asking("e.md is no longer on disk");
    EXPECT_EQ(page("return document.activeElement.id;"), "gone-cancel");
    click("#gone-cancel");
    wait("return !document.getElementById('dialog');");
    EXPECT_FALSE(std::filesystem::exists(e));
    save_asking("e.md is no longer on disk");
    click("#gone-save");
    wait_saved("e.md");
    EXPECT_EQ(read_text(e), "kept\nedited");

    // Renamed by another program: the same, and the old name stays unused until the user says.
    open(f, "eff\n");
    std::filesystem::rename(f, vault() / "f-renamed.md");
    wait_disk(f, "gone");
    save_asking("f.md is no longer on disk");
    click("#gone-cancel");
    wait("return !document.getElementById('dialog');");
    EXPECT_FALSE(std::filesystem::exists(f));
    EXPECT_EQ(read_text(vault() / "f-renamed.md"), "eff\n");
}

TEST_F(DiskChanges, LineEndsAndByteOrderMarksAreWrittenBackAsTheyWere) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"crlf.md", "one\r\ntwo\r\n"}, {"lf.md", "one\ntwo\n"},
        {"none.md", "no line end"},    {"bom.md", "\xEF\xBB\xBFmarked\r\nline\r\n"},
        {"mixed.md", "a\r\nb\nc\r\n"}, {"cr.md", "old\rmac\r"},
    };
    for (const auto& [name, bytes] : files)
        write_text(vault() / name, bytes);
    use_vaults({vault()});

    // Saved untouched, every file is written back byte for byte.
    for (const auto& [name, bytes] : files) {
        open(vault() / name);
        type("#editor-text", save_keys);
        wait_saved(name);
        EXPECT_EQ(read_text(vault() / name), bytes) << name;
    }

    // An edit writes what was typed in the file's style and leaves every other byte alone.
    const std::vector<std::tuple<std::string, std::string, std::string>> edits = {
        {"crlf.md", "three" + enter, "one\r\ntwo\r\nthree\r\n"},
        {"mixed.md", "d" + enter, "a\r\nb\nc\r\nd\r\n"},
        {"bom.md", "more", "\xEF\xBB\xBFmarked\r\nline\r\nmore"},
        {"cr.md", "new" + enter, "old\rmac\rnew\r"},
        {"none.md", enter + "second", "no line end\nsecond"},
    };
    for (const auto& [name, keys, bytes] : edits) {
        open(vault() / name);
        type("#editor-text", to_end + keys);
        type("#editor-text", save_keys);
        wait_saved(name);
        EXPECT_EQ(read_text(vault() / name), bytes) << name;
    }
}

TEST_F(DiskChanges, AVaultFolderRemovedAndMadeAgainIsFollowedAgain) {
    use_vaults({vault(), other()});
    wait_for_row(vault() / "keep.md");
    wait_for_row(other() / "o.md");

    // The page sees the folder gone, and then, listing it for a change elsewhere, back again.
    std::filesystem::remove_all(vault());
    wait("return !document.querySelector(" + js(row(vault() / "keep.md")) + ");");
    write_text(vault() / "back.md", "back\n");
    write_text(other() / "poke.md", "poke\n");
    wait_for_row(vault() / "back.md");
    write_text(vault() / "later.md", "later\n");
    wait_for_row(vault() / "later.md");

    // Removed and made again at once, then the vaults are listed again (as at a start).
    std::filesystem::remove_all(vault());
    std::filesystem::create_directories(vault());
    wait("return !document.querySelector(" + js(row(vault() / "later.md")) + ");");
    use_vaults({vault(), other()});
    wait("return document.querySelectorAll('.vault-root').length === 2;");
    write_text(vault() / "last.md", "last\n");
    wait_for_row(vault() / "last.md");
}

} // namespace
} // namespace kestrune::testing
