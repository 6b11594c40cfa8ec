/*
 * End-to-end tests of the quick-open palette and the editor's go-to command, run against a vault
 * of two notes and two TypeScript files. SetUp writes the files before PageTest::SetUp starts the
 * page, registers the vault and waits for the file tree to fill. search() opens the palette, types
 * a query and returns each hit as [path, is-content, shown place]. The tests then click hits or
 * the goto button and wait on the DOM for the result.
 */
#include "page_test.hpp"

#include <set>

namespace kestrune::testing {
namespace {

using aerie::Json;

class QuickOpenFlow : public PageTest {
protected:
    void SetUp() override {
        // The files are written before PageTest::SetUp, so the vault is complete when the page
        // first lists it.
        write_text(vault_ / "notes" / "meeting-plan.md", "# Plan\n");
        write_text(vault_ / "notes" / "groceries.md", "milk\n");
        write_text(vault_ / "src" / "widget.ts", "// export renderWidget: draws one widget\nexport "
                                                 "function renderWidget() {\n  return 1;\n}\n");
        write_text(vault_ / "src" / "app.ts",
                   "import { renderWidget } from \"./widget\";\nrenderWidget();\n");
        PageTest::SetUp();
        use_vaults({vault_.path()});
        // More than one tree node means the vault's folders have been listed, not just its root.
        wait("return document.querySelectorAll('.tree-node').length > 1;");
    }

    // Types `text` into the open palette and waits until every result shown is of the search's
    // kind: a file whose path holds the text, or a line of a file's content.
    Json search(const std::string& text, bool content) {
        // Setting value fires no event, so an input event is dispatched by hand for the palette to
        // search.
        page(R"JS(
          document.getElementById('open-quick-open').click();
          const input = document.getElementById('quick-open-input');
          input.value = )JS" +
             js(text) + R"JS(;
          input.dispatchEvent(new Event('input'));
        )JS");
        // The wait checks that every hit is of the expected kind, so results left over from an
        // earlier query do not pass. For "meeting" as a name search, each hit must lack the class
        // 'content' and have "meeting" in its data-path.
        const std::string kind =
            content
                ? "h.classList.contains('content')"
                : "!h.classList.contains('content') && h.dataset.path.includes(" + js(text) + ")";
        wait("const hits = [...document.querySelectorAll('#quick-open-results .hit')];"
             "return hits.length > 0 && hits.every((h) => " +
             kind + ");");
        return page(R"JS(
          return [...document.querySelectorAll('#quick-open-results .hit')].map((h) =>
            [h.dataset.path, h.classList.contains('content'), h.querySelector('.hit-path').textContent]);
        )JS");
    }

    TempDir vault_;
};

TEST_F(QuickOpenFlow, FindsAFileByNameAndOpensIt) {
    Json hits = search("meeting", false);
    // The first hit's data-path is the absolute file path, and its second field, false, marks it
    // as a name hit.
    EXPECT_EQ(hits[0][0], (vault_ / "notes" / "meeting-plan.md").string()) << hits.dump();
    EXPECT_EQ(hits[0][1], false);
    page("document.querySelector('#quick-open-results .hit').click();");
    wait("const t = document.getElementById('editor-text'); return t && t.value === '# Plan\\n';");
    // Opening a hit hides the palette again.
    EXPECT_EQ(page("return document.getElementById('quick-open').classList.contains('hidden');"),
              true);

    // Without text the palette offers the file just opened first.
    page("document.getElementById('open-quick-open').click();");
    wait("const first = document.querySelector('#quick-open-results .hit'); return first && "
         "first.dataset.path.endsWith('/notes/meeting-plan.md');");
}

TEST_F(QuickOpenFlow, FindsASymbolByContentWithItsLine) {
    // With the leading '?', the search waits for content hits only, and each one is checked to be
    // marked as content.
    Json hits = search("?renderWidget", true);
    std::set<std::string> places;
    for (const Json& hit : hits) {
        EXPECT_EQ(hit[1], true) << hit.dump();
        places.insert(hit[2].get<std::string>());
    }
    EXPECT_EQ(places, (std::set<std::string>{"src/app.ts:1", "src/app.ts:2", "src/widget.ts:1",
                                             "src/widget.ts:2"}));
}

TEST_F(QuickOpenFlow, GoesToTheDefinitionOfAWordAndToAnImportedFile) {
    // Clicking the src row expands it, so that app.ts appears in the tree.
    page("document.querySelectorAll('.tree-node').forEach((n) => { if "
         "(n.dataset.path.endsWith('/src')) "
         "n.querySelector('.tree-row').click(); });");
    wait("return [...document.querySelectorAll('.tree-node')].some((n) => "
         "n.dataset.path.endsWith('/src/app.ts'));");
    page("[...document.querySelectorAll('.tree-node')].find((n) => "
         "n.dataset.path.endsWith('/src/app.ts'))"
         ".querySelector('.tree-row').click();");
    wait("const t = document.getElementById('editor-text'); return t && "
         "t.value.startsWith('import');");

    // The cursor in the word on the second line: its exported declaration opens.
    page(R"JS(
      const text = document.getElementById('editor-text');
      const at = text.value.indexOf('renderWidget();') + 3;
      text.setSelectionRange(at, at);
      document.getElementById('editor-goto').click();
    )JS");
    wait("return document.getElementById('editor-path').textContent.endsWith('/src/widget.ts');");

    // On the import line the imported file is found by probing its extensions.
    page("[...document.querySelectorAll('.editor-tab .tab-title')].find((b) => "
         "b.textContent.startsWith('app.ts')).click();");
    wait("return document.getElementById('editor-path').textContent.endsWith('/src/app.ts');");
    page(R"JS(
      const text = document.getElementById('editor-text');
      text.setSelectionRange(2, 2);
      document.getElementById('editor-goto').click();
    )JS");
    wait("return document.getElementById('editor-path').textContent.endsWith('/src/widget.ts');");
}

} // namespace
} // namespace kestrune::testing
