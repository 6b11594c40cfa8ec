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
    return ".tree-row[data-path=" + Json(path.string()).dump() + "]";
}

class DataSafetyFlow : public PageTest {
protected:
    void SetUp() override {
        write_text(vault() / "b-note.md", "hello vault\n");
        write_text(vault() / "zeta" / "deep.txt", "deep\n");
        write_text(other() / "c.md", "other\n");
        PageTest::SetUp();
    }

    std::filesystem::path vault() const { return folders_.path() / "notes"; }
    std::filesystem::path other() const { return folders_.path() / "other"; }

    void wait_for_row(const std::filesystem::path& path) {
        wait("return !!document.querySelector(" + js(row(path)) + ");");
    }

    TempDir folders_;
};

TEST_F(DataSafetyFlow, AVaultIsNeverDeletedFromTheTreeAndTheConfirmationNamesTheItems) {
    use_vaults({vault()});
    wait_for_row(vault() / "b-note.md");

    // Ctrl+click on the vault itself selects nothing: there is nothing to delete.
    ctrl_click(row(vault()));
    EXPECT_EQ(page("return document.getElementById('tree-delete').disabled;"), true);
    EXPECT_EQ(page("return document.querySelectorAll('.tree-row.selected').length;"), 0);

    ctrl_click(row(vault() / "b-note.md"));
    ctrl_click(row(vault() / "zeta"));
    click("#tree-delete");
    wait("return !!document.getElementById('delete-targets');");
    EXPECT_EQ(page("return [...document.querySelectorAll('#delete-targets li')].map((li) => "
                   "li.textContent);"),
              Json({"notes/b-note.md", "notes/zeta"}));
    EXPECT_NE(std::string(page("return document.getElementById('dialog').textContent;"))
                  .find("Delete these 2 items?"),
              std::string::npos);

    // Cancelling deletes nothing; confirming deletes the two items and keeps the vault.
    click("#tree-delete-cancel");
    EXPECT_TRUE(std::filesystem::exists(vault() / "b-note.md"));
    click("#tree-delete");
    click("#tree-delete-confirm");
    wait("return !document.querySelector(" + js(row(vault() / "b-note.md")) + ");");
    EXPECT_FALSE(std::filesystem::exists(vault() / "b-note.md"));
    EXPECT_FALSE(std::filesystem::exists(vault() / "zeta"));
    EXPECT_TRUE(std::filesystem::is_directory(vault()));
    EXPECT_EQ(page("return document.querySelectorAll('#vault-list li').length;"), 1);
}

TEST_F(DataSafetyFlow, UnsavedEditsAreKeptUntilTheUserSaysOtherwise) {
    use_vaults({vault()});
    wait_for_row(vault() / "b-note.md");
    click(row(vault() / "b-note.md"));
    wait("const t = document.getElementById('editor-text'); return t && t.value === 'hello "
         "vault\\n';");
    type("#editor-text", " typed");
    const std::string tab =
        ".editor-tab[data-path=" + Json((vault() / "b-note.md").string()).dump() + "]";
    wait("return document.querySelector(" + js(tab + " .tab-title") +
         ").textContent === 'b-note.md •';");

    // Closing the tab asks; Cancel keeps the edit in its tab.
    click(tab + " .tab-close");
    wait("return !!document.getElementById('unsaved-cancel');");
    click("#unsaved-cancel");
    EXPECT_EQ(page("return document.getElementById('editor-text').value;"), "hello vault\n typed");

    // Save writes it; then a new edit is discarded only when the user says so.
    click(tab + " .tab-close");
    click("#unsaved-save");
    wait("return !document.querySelector(" + js(tab) + ");");
    EXPECT_EQ(read_text(vault() / "b-note.md"), "hello vault\n typed");
    // Saving changes the vault, and its tree is drawn again.
    click_until(row(vault() / "b-note.md"), "return !!document.getElementById('editor-text');");
    type("#editor-text", "!");
    click(tab + " .tab-close");
    click("#unsaved-discard");
    wait("return !document.querySelector(" + js(tab) + ");");
    EXPECT_EQ(read_text(vault() / "b-note.md"), "hello vault\n typed");
}

// Repeats `probe` until it holds or half a minute has passed.
template <class Probe> bool soon(Probe probe) {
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
    LocalHttpServer observer([](const ReceivedRequest&) { return ScriptedResponse{}; });
    use_vaults({vault()});
    wait_for_row(vault() / "b-note.md");
    click(row(vault() / "b-note.md"));
    wait("return !!document.getElementById('editor-text');");
    type("#editor-text", " typed");
    page("addEventListener('beforeunload', () => navigator.sendBeacon(" +
         js(observer.url("/asked")) + ", 'beforeunload'));");
    const auto program = child_running(driver().pid(), KESTRUNE_PROGRAM);
    ASSERT_TRUE(program);

    auto asked = ask_windows_to_close(*program);
    ASSERT_TRUE(asked) << asked.error();
    ASSERT_TRUE(observer.wait_for_requests(1, std::chrono::seconds(30)));
    EXPECT_EQ(observer.requests().front().body, "beforeunload");
    EXPECT_TRUE(soon([&] { return !child_running(driver().pid(), KESTRUNE_PROGRAM); }));
}

TEST_F(DataSafetyFlow, ARemovedVaultIsNoLongerListed) {
    use_vaults({vault(), other()});
    wait_for_row(vault() / "zeta");
    wait_for_row(other() / "c.md");
    click(row(vault() / "zeta"));
    wait_for_row(vault() / "zeta" / "deep.txt");
    page("document.querySelector(" +
         js("#vault-list li[data-vault=\"" + vault().string() + "\"] .vault-remove") +
         ").click();");
    wait("return document.querySelectorAll('#vault-list li').length === 1;");

    // Every folder the page lists from now on, and a change in the vault that stays.
    page(R"JS(
      window.listedFolders = [];
      const readDir = window.desktop.fs.readDir;
      window.desktop.fs.readDir = (dir) => (window.listedFolders.push(dir), readDir(dir));
    )JS");
    write_text(other() / "new.md", "new\n");
    wait_for_row(other() / "new.md");
    Json listed = page("return window.listedFolders;");
    EXPECT_TRUE(listed.size() >= 1) << listed.dump();
    for (const auto& folder : listed)
        EXPECT_EQ(folder.get<std::string>().rfind(vault().string(), 0), std::string::npos)
            << listed.dump();
}

} // namespace
} // namespace kestrune::testing
