/*
 * End-to-end tests of the vault tree, the editor and the vault list, driven through page scripts
 * against a real folder. The fixture writes a small vault to a temporary directory before the base
 * SetUp runs, and each test registers it with use_vaults. Each test then waits for the tree to
 * show the vault's top level before acting. Scripts that need the tree helpers are built with
 * expr, which puts the helper definitions in front of each body, since every page call is sent as
 * its own text. Results are checked both in the page and on disk.
 */
#include "page_test.hpp"

namespace kestrune::testing {
namespace {

using aerie::Json;

// node finds the first .tree-node whose data-path equals the given path; names takes only direct
// child nodes (:scope >) and keeps the last path segment; click clicks that node's row. names and
// click throw while the node is not yet in the page.
constexpr const char* tree_helpers = R"JS(
  const node = (path) => [...document.querySelectorAll('.tree-node')].find((n) => n.dataset.path === path);
  const names = (folder) => [...node(folder).querySelectorAll(':scope > .tree-node')].map((n) => n.dataset.path.split('/').pop());
  const click = (path) => node(path).querySelector('.tree-row').click();
)JS";

class VaultFlow : public PageTest {
protected:
    void SetUp() override {
        // The files are written before PageTest::SetUp so that they are on disk before anything
        // the base setup starts. The top level ends up with two folders and three files, and .keep
        // is what makes alpha exist as a folder.
        write_text(vault() / "b-note.md", "hello vault\n");
        write_text(vault() / "A-note.md", "first\n");
        write_text(vault() / "zeta" / "deep.txt", "deep\n");
        write_text(vault() / "alpha" / ".keep", "");
        // The length 16 is passed explicitly so that the embedded zero bytes stay in the string; a
        // plain C string would stop at the first one.
        write_text(vault() / "pixel.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        PageTest::SetUp();
    }

    // The vault is the "notes" folder inside the temporary directory, which is why the label
    // checked later reads "New note in notes".
    std::filesystem::path vault() const { return vault_.path() / "notes"; }

    // The helpers are prepended to each body because every page call is separate text; a body may
    // use node, names and click as if they were defined there.
    std::string expr(const std::string& body) { return std::string(tree_helpers) + body; }

    TempDir vault_;
};

TEST_F(VaultFlow, AVaultIsListedEditedAndSaved) {
    use_vaults({vault()});
    const std::string root = vault().string();
    // Five is the top level only: alpha, zeta and the three files, since names ignores deeper
    // nodes such as deep.txt.
    wait(expr("return names(" + js(root) + ").length === 5;"));
    // The expected order puts both folders before any file, and within each group the names
    // ascend.
    EXPECT_EQ(page(expr("return names(" + js(root) + ");")),
              Json({"alpha", "zeta", "A-note.md", "b-note.md", "pixel.png"}));
    // One list entry whose data-vault is the vault's path string, as given to use_vaults.
    EXPECT_EQ(page("return [...document.querySelectorAll('#vault-list li')].map((li) => "
                   "li.dataset.vault);"),
              Json({root}));

    page(expr("click(" + js((vault() / "b-note.md").string()) + ");"));
    // '\\n' in the C++ literal reaches the script as \n, so the editor must hold the file's text
    // with its trailing newline.
    wait("const t = document.getElementById('editor-text'); return t && t.value === 'hello "
         "vault\\n';");
    // Setting value from a script fires no input event, so one is dispatched by hand for the page
    // to register the edit before save is clicked.
    page(R"JS(
      const text = document.getElementById('editor-text');
      text.value = 'hello vault, edited — ünïcode\n';
      text.dispatchEvent(new Event('input'));
      document.getElementById('editor-save').click();
    )JS");
    wait("return document.getElementById('editor-status').textContent === 'Saved b-note.md';");
    // The saved bytes are read back from disk, so the check covers the non-ASCII characters as
    // well as the status message above.
    EXPECT_EQ(read_text(vault() / "b-note.md"), "hello vault, edited — ünïcode\n");

    // A file that is not text opens through Base64 as its bytes.
    page(expr("click(" + js((vault() / "pixel.png").string()) + ");"));
    // Only the start of the data URL is checked: the MIME type and the leading Base64 of the bytes
    // written in SetUp.
    wait("const img = document.querySelector('.editor-body img.preview'); return img && "
         "img.src.startsWith('data:image/png;base64,iVBORw0KGgo');");

    // A folder is listed when it is expanded.
    page(expr("click(" + js((vault() / "zeta").string()) + ");"));
    // join on a one-element array gives just that name, so this waits for zeta to list deep.txt
    // and nothing else.
    wait(expr("return names(" + js((vault() / "zeta").string()) + ").join() === 'deep.txt';"));
}

// The vault is changed on disk behind the page's back; the wait ends only when the addition and
// the removal both show in the tree.
TEST_F(VaultFlow, TheTreeFollowsChangesMadeOutsideThePage) {
    use_vaults({vault()});
    const std::string root = vault().string();
    wait(expr("return names(" + js(root) + ").length === 5;"));
    write_text(vault() / "from-outside.md", "new\n");
    std::filesystem::remove(vault() / "A-note.md");
    wait(expr("const n = names(" + js(root) +
              "); return n.includes('from-outside.md') && "
              "!n.includes('A-note.md');"));
}

// The submit helper sets the name field and sends Enter as a keydown, which is how each name below
// is committed.
TEST_F(VaultFlow, NotesAndFoldersAreCreatedRenamedAndDeletedFromTheTree) {
    use_vaults({vault()});
    const std::string root = vault().string();
    wait(expr("return names(" + js(root) + ").length === 5;"));
    const std::string name_and_enter = R"JS(
      const submit = (name) => {
        const input = document.getElementById('tree-name-input');
        input.value = name;
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      };
    )JS";
    // Nothing is selected yet, so the folder is expected at the vault's top level.
    page(name_and_enter + "document.getElementById('tree-new-folder').click(); submit('made');");
    wait(expr("return names(" + js(root) + ").includes('made');"));
    EXPECT_TRUE(std::filesystem::is_directory(vault() / "made"));

    // Selecting made first puts the new note inside it. It is named plain "plan", yet the path and
    // the file checked below end in .md.
    page(expr(name_and_enter + "click(" + js((vault() / "made").string()) +
              "); document.getElementById('tree-new-note').click(); submit('plan');"));
    wait("const t = document.getElementById('editor-path'); return t && "
         "t.textContent.endsWith('/made/plan.md');");
    // A new note is an empty file.
    EXPECT_EQ(read_text(vault() / "made" / "plan.md"), "");

    // A rename takes the whole name, extension included.
    page(expr(name_and_enter + "click(" + js((vault() / "made" / "plan.md").string()) +
              "); document.getElementById('tree-rename').click(); submit('renamed.md');"));
    wait(expr("return !!node(" + js((vault() / "made" / "renamed.md").string()) + ");"));
    EXPECT_TRUE(std::filesystem::exists(vault() / "made" / "renamed.md"));
    EXPECT_FALSE(std::filesystem::exists(vault() / "made" / "plan.md"));

    page(expr("click(" + js((vault() / "made").string()) +
              "); document.getElementById('tree-delete').click(); "
              "document.getElementById('tree-delete-confirm').click();"));
    // Deleting made needs the confirm button as a second click, and it removes the renamed note
    // inside it too.
    wait(expr("return !names(" + js(root) + ").includes('made');"));
    EXPECT_FALSE(std::filesystem::exists(vault() / "made"));
    // The note opened when it was created lived in the deleted folder, so no editor tab may
    // remain.
    EXPECT_EQ(page("return document.querySelectorAll('.editor-tab').length;"), 0);
}

TEST_F(VaultFlow, TheTreeIsUsedFromTheKeyboard) {
    use_vaults({vault()});
    const std::string root = vault().string();
    wait(expr("return names(" + js(root) + ").length === 5;"));
    const std::string down = "\xEE\x80\x95", enter = "\xEE\x80\x87"; // U+E015, U+E007
    // From the vault's row: down past the two folders to A-note.md, and open it.
    type(".tree-row[data-path=" + Json(root).dump() + "]", down + down + down + enter);
    wait("const t = document.getElementById('editor-text'); return t && t.value === 'first\\n';");
    // After opening a note from the keyboard, focus stays on that note's row rather than moving to
    // the editor.
    EXPECT_EQ(page("return document.activeElement.dataset.path;"),
              (vault() / "A-note.md").string());

    // A new note's field says where it goes, and a name with a slash is refused with the reason.
    click("#tree-new-note");
    // The label names the folder the note will go into, here the vault itself.
    EXPECT_EQ(page("return document.getElementById('tree-name-label').textContent;"),
              "New note in notes");
    type("#tree-name-input", "plans/q1" + enter);
    wait("return !!document.getElementById('tree-name-error');");
    EXPECT_EQ(page("return document.getElementById('tree-name-error').textContent;"),
              "A name cannot hold \"/\": it separates folders.");
    // A refused name stays in the field, and no folder is created on disk.
    EXPECT_EQ(page("return document.getElementById('tree-name-input').value;"), "plans/q1");
    EXPECT_FALSE(std::filesystem::exists(vault() / "plans"));
}

// A change on disk redraws the tree while the name field is open; the text typed so far must still
// be in the field afterwards.
TEST_F(VaultFlow, ANameBeingTypedSurvivesAChangeInTheVault) {
    use_vaults({vault()});
    const std::string root = vault().string();
    wait(expr("return names(" + js(root) + ").length === 5;"));
    click("#tree-new-folder");
    type("#tree-name-input", "drafts");
    write_text(vault() / "from-outside.md", "new\n");
    wait(expr("return names(" + js(root) + ").includes('from-outside.md');"));
    EXPECT_EQ(page("return document.getElementById('tree-name-input').value;"), "drafts");
}

TEST_F(VaultFlow, RemovingAVaultTakesItOffTheList) {
    use_vaults({vault()});
    wait("return document.querySelectorAll('#vault-list li').length === 1;");
    page("document.querySelector('#vault-list .vault-remove').click();");
    // Removal must empty the list on screen and also leave the stored list as an empty JSON array.
    wait("return document.querySelectorAll('#vault-list li').length === 0 && "
         "localStorage.getItem('kestrune:vaults-list') === '[]';");
}

} // namespace
} // namespace kestrune::testing
