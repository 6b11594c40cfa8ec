/*
 * End-to-end checks, driven through a WebDriver session on the page, that the tree and editor
 * never lose files or unsaved edits without asking: deleting, naming, renaming, dropping, closing
 * tabs and the window, and removing a vault. DataSafetyFlow lays out two vault folders before the
 * base setup starts the page; each test then picks its vaults with use_vaults, waits for the tree
 * rows it needs, acts through clicks, typed keys or injected scripts, and checks both the page and
 * the files on disk. Questions are matched by their dialog's heading through question(), which
 * waits before it reads.
 */
#include "local_http_server.hpp"
#include "page_test.hpp"
#include "window_close_request.hpp"

#include <chrono>
#include <thread>

namespace kestrune::testing {
namespace {

using aerie::Json;

// The tree's row of `path`, as a CSS selector.
std::string row(const std::filesystem::path& path) {
    // The path becomes a JSON string, in double quotes with quotes and backslashes escaped, so it
    // sits in the selector as a quoted value: a vault at /t/notes gives
    // .tree-row[data-path="/t/notes"].
    return ".tree-row[data-path=" + Json(path.string()).dump() + "]";
}

class DataSafetyFlow : public PageTest {
protected:
    void SetUp() override {
        // notes holds a file and the folder zeta with a file inside; other is a second folder with
        // one file. Tests add their own files before or after use_vaults.
        write_text(vault() / "b-note.md", "hello vault\n");
        write_text(vault() / "zeta" / "deep.txt", "deep\n");
        write_text(other() / "c.md", "other\n");
        PageTest::SetUp();
    }

    std::filesystem::path vault() const { return folders_.path() / "notes"; }
    std::filesystem::path other() const { return folders_.path() / "other"; }

    void wait_for_row(const std::filesystem::path& path) {
        // The selector goes into the script through js, as every selector spliced into a script
        // here does.
        wait("return !!document.querySelector(" + js(row(path)) + ");");
    }

    // The tabs of the editor, by path, in order.
    Json tabs() {
        return page("return [...document.querySelectorAll('.editor-tab')].map((t) => "
                    "t.dataset.path);");
    }

    // Waits for the page's question and gives its text.
    std::string question(const std::string& title) {
        // Waiting on the heading, not only on the dialog, means a dialog with another title keeps
        // the wait going, so the text read below belongs to the question that was asked.
        wait("const d = document.getElementById('dialog'); return d && "
             "d.querySelector('h2').textContent === " +
             js(title) + ";");
        return page("return document.getElementById('dialog').textContent;");
    }

    TempDir folders_;
};

TEST_F(DataSafetyFlow, AVaultIsNeverDeletedFromTheTreeAndTheConfirmationNamesTheItems) {
    use_vaults({vault()});
    wait_for_row(vault() / "b-note.md");

    // Ctrl+click on the vault itself selects nothing: there is nothing to delete.
    ctrl_click(row(vault()));
    // Ctrl+click on the vault's own row leaves the delete button disabled and no row selected.
    EXPECT_EQ(page("return document.getElementById('tree-delete').disabled;"), true);
    EXPECT_EQ(page("return document.querySelectorAll('.tree-row.selected').length;"), 0);

    ctrl_click(row(vault() / "b-note.md"));
    ctrl_click(row(vault() / "zeta"));
    click("#tree-delete");
    wait("return !!document.getElementById('delete-targets');");
    // The confirmation names each item relative to the vault's parent folder, and states their
    // count.
    EXPECT_EQ(page("return [...document.querySelectorAll('#delete-targets li')].map((li) => "
                   "li.textContent);"),
              Json({"notes/b-note.md", "notes/zeta"}));
    EXPECT_NE(std::string(page("return document.getElementById('dialog').textContent;"))
                  .find("Delete these 2 items?"),
              std::string::npos);

    // Cancelling deletes nothing; confirming deletes the two items and keeps the vault.
    click("#tree-delete-cancel");
    EXPECT_TRUE(std::filesystem::exists(vault() / "b-note.md"));
    // The second delete selects nothing again: the two items are still selected after Cancel.
    click("#tree-delete");
    click("#tree-delete-confirm");
    // The row going away is waited for before the disk is checked, so the deletion has finished.
    wait("return !document.querySelector(" + js(row(vault() / "b-note.md")) + ");");
    EXPECT_FALSE(std::filesystem::exists(vault() / "b-note.md"));
    EXPECT_FALSE(std::filesystem::exists(vault() / "zeta"));
    EXPECT_TRUE(std::filesystem::is_directory(vault()));
    // The vault itself is still listed.
    EXPECT_EQ(page("return document.querySelectorAll('#vault-list li').length;"), 1);
}

TEST_F(DataSafetyFlow, UnsavedEditsAreKeptUntilTheUserSaysOtherwise) {
    use_vaults({vault()});
    wait_for_row(vault() / "b-note.md");
    click(row(vault() / "b-note.md"));
    wait("const t = document.getElementById('editor-text'); return t && t.value === 'hello "
         "vault\\n';");
    // Typing marks the tab as unsaved: its title gains the " •" the wait below looks for.
    type("#editor-text", " typed");
    // The tab's selector is built from the path as row() builds a row's.
    const std::string tab =
        ".editor-tab[data-path=" + Json((vault() / "b-note.md").string()).dump() + "]";
    wait("return document.querySelector(" + js(tab + " .tab-title") +
         ").textContent === 'b-note.md •';");

    // Closing the tab asks; Cancel keeps the edit in its tab.
    click(tab + " .tab-close");
    wait("return !!document.getElementById('unsaved-cancel');");
    click("#unsaved-cancel");
    // Cancel leaves the typed text, appended to the file's text, in the editor.
    EXPECT_EQ(page("return document.getElementById('editor-text').value;"), "hello vault\n typed");

    // Save writes it; then a new edit is discarded only when the user says so.
    click(tab + " .tab-close");
    // Save writes the file and then closes the tab.
    click("#unsaved-save");
    wait("return !document.querySelector(" + js(tab) + ");");
    EXPECT_EQ(read_text(vault() / "b-note.md"), "hello vault\n typed");
    // Saving changes the vault, and its tree is drawn again.
    click_until(row(vault() / "b-note.md"), "return !!document.getElementById('editor-text');");
    type("#editor-text", "!");
    click(tab + " .tab-close");
    // Discard closes the tab without writing: the "!" never reaches the file.
    click("#unsaved-discard");
    wait("return !document.querySelector(" + js(tab) + ");");
    EXPECT_EQ(read_text(vault() / "b-note.md"), "hello vault\n typed");
}

// WebDriver key codes.
const std::string enter = "\xEE\x80\x87";  // U+E007
const std::string escape = "\xEE\x80\x8C"; // U+E00C
const std::string f2 = "\xEE\x80\xB2";     // U+E032
const std::string ctrl = "\xEE\x80\x89";   // U+E009: pressed, and released when sent again

TEST_F(DataSafetyFlow, ANewNoteOrFolderNeverTakesTheNameOfAnItemOnDisk) {
    use_vaults({vault()});
    wait_for_row(vault() / "b-note.md");
    // A script prefix; each check appends the message it expects, so the wait holds only once that
    // exact refusal is shown.
    const std::string refused = "const e = document.getElementById('tree-name-error'); return e && "
                                "e.textContent === ";

    // A new note beside the selected file, named as that file.
    click(row(vault() / "b-note.md"));
    click("#tree-new-note");
    // The name is typed without extension; the expected message names b-note.md.
    type("#tree-name-input", "b-note" + enter);
    wait(refused + js("b-note.md already exists") + ";");
    EXPECT_EQ(read_text(vault() / "b-note.md"), "hello vault\n");
    // The refused name stays in the input for the user to change.
    EXPECT_EQ(page("return document.getElementById('tree-name-input').value;"), "b-note");

    // A file made by another program just before Enter, which the tree may not show yet.
    type("#tree-name-input", escape);
    click("#tree-new-note");
    type("#tree-name-input", "fresh");
    // The file is written between typing and Enter, so the refusal comes from the disk and not
    // from the rows the tree shows.
    write_text(vault() / "fresh.md", "written outside\n");
    type("#tree-name-input", enter);
    wait(refused + js("fresh.md already exists") + ";");
    EXPECT_EQ(read_text(vault() / "fresh.md"), "written outside\n");

    // A new folder named as a folder or a file of the vault.
    type("#tree-name-input", escape);
    click("#tree-new-folder");
    type("#tree-name-input", "zeta" + enter);
    wait(refused + js("zeta already exists") + ";");
    // Ctrl is held while "a" is typed, selecting the old name, and released before the new name
    // replaces it: a folder may not take a file's name either.
    type("#tree-name-input", ctrl + "a" + ctrl + "b-note.md" + enter);
    wait(refused + js("b-note.md already exists") + ";");
    EXPECT_EQ(read_text(vault() / "b-note.md"), "hello vault\n");
    EXPECT_EQ(read_text(vault() / "zeta" / "deep.txt"), "deep\n");
}

TEST_F(DataSafetyFlow, RenamingOntoAnExistingFileAsksFirstAndLeavesOneTabPerPath) {
    write_text(vault() / "c.md", "see\n");
    write_text(vault() / "d.md", "dee\n");
    use_vaults({vault()});
    wait_for_row(vault() / "d.md");
    click(row(vault() / "d.md"));
    wait("const t = document.getElementById('editor-text'); return t && t.value === 'dee\\n';");
    // d.md gets an unsaved edit and stays open in a tab while c.md is opened; the question below
    // must warn of that edit.
    type("#editor-text", "unsaved");
    click(row(vault() / "c.md"));
    wait("return document.getElementById('editor-text').value === 'see\\n';");

    // F2 on the row opens its name for editing.
    type(row(vault() / "c.md"), f2);
    type("#tree-name-input", ctrl + "a" + ctrl + "d.md" + enter);
    std::string asked = question("Replace d.md?");
    EXPECT_NE(asked.find("notes/d.md already exists"), std::string::npos) << asked;
    EXPECT_NE(asked.find("Your unsaved edits to d.md are lost too."), std::string::npos) << asked;
    // Cancel has the focus, and Enter answers it.
    EXPECT_EQ(page("return document.activeElement.id;"), "replace-cancel");
    type("#replace-cancel", enter);
    wait("return !document.getElementById('dialog');");
    EXPECT_EQ(read_text(vault() / "c.md"), "see\n");
    EXPECT_EQ(read_text(vault() / "d.md"), "dee\n");
    // The name the user typed stays, so Enter asks the same question again.
    EXPECT_EQ(page("return document.getElementById('tree-name-input').value;"), "d.md");

    type("#tree-name-input", enter);
    question("Replace d.md?");
    click("#replace-confirm");
    wait("return !document.querySelector(" + js(row(vault() / "c.md")) + ");");
    EXPECT_EQ(read_text(vault() / "d.md"), "see\n");
    EXPECT_FALSE(std::filesystem::exists(vault() / "c.md"));
    // After the replace one tab is left, under d.md, showing what c.md held.
    EXPECT_EQ(tabs(), Json({(vault() / "d.md").string()}));
    EXPECT_EQ(page("return document.getElementById('editor-text').value;"), "see\n");

    // The tab that is left saves what it shows, never the replaced file's edits.
    type("#editor-text", "more");
    // Ctrl is pressed, "s" typed, and Ctrl released: a save. The file ends as "see\n" plus "more",
    // without the old d.md's "unsaved".
    type("#editor-text", ctrl + "s" + ctrl);
    wait("return document.getElementById('editor-status').textContent === 'Saved d.md';");
    EXPECT_EQ(read_text(vault() / "d.md"), "see\nmore");
}

// Drags the row of `source` onto the row of `folder` as the page's drag events carry it.
constexpr const char* drop_script = R"JS(
  const [source, folder] = arguments;
  const rowOf = (p) => [...document.querySelectorAll('.tree-row')].find((r) => r.dataset.path === p);
  const data = new DataTransfer();
  rowOf(source).dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
  rowOf(folder).dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
  rowOf(folder).dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
)JS";

TEST_F(DataSafetyFlow, ADropOntoAFolderHoldingTheSameNameAsksFirst) {
    write_text(vault() / "a.md", "top\n");
    write_text(vault() / "zeta" / "a.md", "inner\n");
    use_vaults({vault()});
    wait_for_row(vault() / "a.md");
    auto drop = [&] {
        // The two paths reach the script as its arguments: the source row first, then the folder.
        auto done = session().execute(
            drop_script, Json::array({(vault() / "a.md").string(), (vault() / "zeta").string()}));
        ASSERT_TRUE(done) << done.error();
    };

    drop();
    std::string asked = question("Replace a.md?");
    EXPECT_NE(asked.find("notes/zeta/a.md already exists"), std::string::npos) << asked;
    click("#replace-cancel");
    wait("return !document.getElementById('dialog');");
    EXPECT_EQ(read_text(vault() / "a.md"), "top\n");
    EXPECT_EQ(read_text(vault() / "zeta" / "a.md"), "inner\n");

    // The same with the mouse: a real drag in the window, through the toolkit's drag and drop.
    const auto program = child_running(driver().pid(), KESTRUNE_PROGRAM);
    ASSERT_TRUE(program);
    // A point inside the row, 24 pixels from its left edge and halfway down, rounded to whole
    // pixels, for the real mouse drag.
    auto at = [&](const std::filesystem::path& path) {
        Json point = page("const box = document.querySelector(" + js(row(path)) +
                          ").getBoundingClientRect(); return [Math.round(box.left + 24), "
                          "Math.round(box.top + box.height / 2)];");
        return WindowPoint{point[0].get<int>(), point[1].get<int>()};
    };
    auto dragged = drag_with_mouse(*program, at(vault() / "a.md"), at(vault() / "zeta"));
    ASSERT_TRUE(dragged) << dragged.error();
    question("Replace a.md?");
    click("#replace-cancel");
    wait("return !document.getElementById('dialog');");
    EXPECT_EQ(read_text(vault() / "a.md"), "top\n");
    EXPECT_EQ(read_text(vault() / "zeta" / "a.md"), "inner\n");

    // A scripted drop again, now confirmed: zeta/a.md takes the top file's text and the top file
    // is gone.
    drop();
    question("Replace a.md?");
    click("#replace-confirm");
    wait("return !document.querySelector(" + js(row(vault() / "a.md")) + ");");
    EXPECT_EQ(read_text(vault() / "zeta" / "a.md"), "top\n");
    EXPECT_FALSE(std::filesystem::exists(vault() / "a.md"));

    // A folder is never replaced: a file named as it stays out, and the user is told.
    write_text(vault() / "elsewhere" / "zeta", "a file named as the folder\n");
    wait_for_row(vault() / "elsewhere");
    auto refused = session().execute(
        drop_script, Json::array({(vault() / "zeta").string(), (vault() / "elsewhere").string()}));
    ASSERT_TRUE(refused) << refused.error();
    // Here the refusal is the dialog's heading, and it names the folder's place relative to the
    // vault's parent.
    asked = question("zeta already exists in notes/elsewhere");
    click("#move-refused-ok");
    EXPECT_TRUE(std::filesystem::is_directory(vault() / "zeta"));
    EXPECT_EQ(read_text(vault() / "elsewhere" / "zeta"), "a file named as the folder\n");
}

TEST_F(DataSafetyFlow, DeletingAFolderThatHoldsAVaultNamesItAndTakesItOffTheList) {
    const auto inner = vault() / "zeta" / "inner";
    write_text(inner / "i.md", "inside\n");
    // inner is a vault of its own inside the zeta folder of the first vault.
    use_vaults({vault(), inner});
    wait_for_row(inner / "i.md");
    // A tab is opened on the inner vault's file, so the empty tab list at the end shows that
    // deleting closes it.
    click(row(inner / "i.md"));
    wait("const t = document.getElementById('editor-text'); return t && t.value === "
         "'inside\\n';");
    // Clicks are repeated until the row is marked selected, and the delete button until the dialog
    // opens, because a single click may not be taken.
    click_until(row(vault() / "zeta"), "return !!document.querySelector(" +
                                           js(row(vault() / "zeta") + ".selected") + ");");
    click_until("#tree-delete", "return !!document.getElementById('dialog');");
    std::string asked = question("Delete zeta?");
    EXPECT_EQ(page("return [...document.querySelectorAll('#delete-held-vaults li')].map((li) => "
                   "li.textContent);"),
              Json({"notes/zeta: it holds the vault inner"}));
    EXPECT_NE(asked.find("Those vaults are deleted with them and leave the vault list."),
              std::string::npos)
        << asked;

    click("#tree-delete-confirm");
    // The list drops from two vaults to one.
    wait("return document.querySelectorAll('#vault-list li').length === 1;");
    EXPECT_FALSE(std::filesystem::exists(vault() / "zeta"));
    // The stored vault list keeps only the outer vault.
    EXPECT_EQ(page("return JSON.parse(localStorage.getItem('kestrune:vaults-list'));"),
              Json({vault().string()}));
    EXPECT_EQ(tabs(), Json::array());
    EXPECT_EQ(page("return document.querySelectorAll('.vault-root').length;"), 1);
}

// Repeats `probe` until it holds or half a minute has passed.
template <class Probe> bool soon(Probe probe) {
    // 300 tries with 100 ms of sleep after each failure: at least thirty seconds in all before
    // false is returned.
    for (int i = 0; i < 300; ++i) {
        if (probe())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The page's beforeunload handler (which keeps unsaved edits) is what decides: the close
// button of the title bar asks it first, and the window closes once it lets go.
TEST_F(DataSafetyFlow, TheTitleBarsCloseButtonAsksThePageBeforeTheWindowCloses) {
    // Every request is answered with a default response; only its arrival counts.
    LocalHttpServer observer([](const ReceivedRequest&) { return ScriptedResponse{}; });
    use_vaults({vault()});
    wait_for_row(vault() / "b-note.md");
    click(row(vault() / "b-note.md"));
    wait("return !!document.getElementById('editor-text');");
    type("#editor-text", " typed");
    // An extra beforeunload listener sends a beacon to the observer, so a request there shows that
    // the page heard beforeunload when the close was asked.
    page("addEventListener('beforeunload', () => navigator.sendBeacon(" +
         js(observer.url("/asked")) + ", 'beforeunload'));");
    const auto program = child_running(driver().pid(), KESTRUNE_PROGRAM);
    ASSERT_TRUE(program);

    auto asked = ask_windows_to_close(*program);
    ASSERT_TRUE(asked) << asked.error();
    // One request within 30 seconds, and its body must be the beacon's text.
    ASSERT_TRUE(observer.wait_for_requests(1, std::chrono::seconds(30)));
    EXPECT_EQ(observer.requests().front().body, "beforeunload");
    // The program must then leave the driver's children.
    EXPECT_TRUE(soon([&] { return !child_running(driver().pid(), KESTRUNE_PROGRAM); }));
}

TEST_F(DataSafetyFlow, ARemovedVaultIsNoLongerListed) {
    use_vaults({vault(), other()});
    wait_for_row(vault() / "zeta");
    wait_for_row(other() / "c.md");
    // Opening zeta makes the removed vault list one of its folders, so listing it later would
    // show.
    click(row(vault() / "zeta"));
    wait_for_row(vault() / "zeta" / "deep.txt");
    page("document.querySelector(" +
         js("#vault-list li[data-vault=\"" + vault().string() + "\"] .vault-remove") +
         ").click();");
    wait("return document.querySelectorAll('#vault-list li').length === 1;");

    // Every folder the page lists from now on, and a change in the vault that stays.
    page(R"JS(
      window.listedFolders = [];
      for (const name of ['readDir', 'listDir']) {
        const list = window.desktop.fs[name];
        window.desktop.fs[name] = (dir) => (window.listedFolders.push(dir), list(dir));
      }
    )JS");
    // A change in the remaining vault makes the page list folders again, which the new row
    // confirms.
    write_text(other() / "new.md", "new\n");
    wait_for_row(other() / "new.md");
    Json listed = page("return window.listedFolders;");
    // At least one listing must be recorded, or the check below proves nothing.
    EXPECT_TRUE(listed.size() >= 1) << listed.dump();
    for (const auto& folder : listed)
        EXPECT_EQ(folder.get<std::string>().rfind(vault().string(), 0), std::string::npos)
            << listed.dump();
}

} // namespace
} // namespace kestrune::testing
