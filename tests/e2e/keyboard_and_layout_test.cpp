/*
 * End-to-end tests that drive the real page through WebDriver for focus, keyboard handling, layout
 * at a narrow window and chat scrolling. The fixture writes three files into a vault folder before
 * the program starts, then registers the vault and waits for its tree, so each test begins with
 * rows it can click. `press` sends keys to whatever holds the focus, unlike `type`, which first
 * finds an element by CSS; the focus tests need this. The chat test puts a scripted local HTTP
 * server, answering through `chatty_agent`, behind the page's gateway provider and shares a run
 * counter with it.
 */
#include "local_http_server.hpp"
#include "page_test.hpp"

#include <atomic>

namespace kestrune::testing {
namespace {

using aerie::Json;
using namespace std::chrono_literals;

// WebDriver's key codes.
const std::string enter_key = "\xEE\x80\x87";      // U+E007
const std::string arrow_down_key = "\xEE\x80\x95"; // U+E015

// The path is quoted through JSON so that it forms one valid string inside the attribute selector,
// whatever characters it holds.
std::string row(const std::filesystem::path& path) {
    return ".tree-row[data-path=" + Json(path.string()).dump() + "]";
}

class KeyboardAndLayout : public PageTest {
protected:
    // The files are written before the base SetUp starts the program, so the vault already holds
    // them when it is registered.
    void SetUp() override {
        write_text(vault() / "b-note.md", "hello vault\n");
        write_text(vault() / "c-plan.txt", "plan\n");
        write_text(vault() / long_name, "long\n");
        PageTest::SetUp();
        use_vaults({vault()});
        // Tests click tree rows straight away, so SetUp only returns once the tree has drawn at
        // least one of them.
        wait("return !!document.querySelector(" + js(row(vault() / "b-note.md")) + ");");
    }

    // A key pressed and released on whatever has the focus, as the keyboard does.
    void press(const std::string& key) {
        // One keyboard input source with a keyDown and a keyUp, sent through the Actions API with
        // no target element, so the key reaches the focused element as a real key would.
        Json actions =
            Json::array({{{"type", "key"},
                          {"id", "keyboard"},
                          {"actions", Json::array({{{"type", "keyDown"}, {"value", key}},
                                                   {{"type", "keyUp"}, {"value", key}}})}}});
        auto done = session().perform(std::move(actions));
        // A failed action is recorded but does not stop the test; the waits that follow report
        // what the key failed to cause.
        EXPECT_TRUE(done) << done.error();
    }

    std::filesystem::path vault() const { return folders_.path() / "notes"; }

    // Long enough that its row must be cut at the 900-pixel window used by the layout test.
    const std::string long_name = "a-very-long-file-name-that-no-tree-of-a-narrow-window-can-show-"
                                  "whole-however-it-is-drawn-on-the-screen.md";
    TempDir folders_;
};

TEST_F(KeyboardAndLayout, TheDeleteQuestionFocusesCancelAndEnterKeepsTheFile) {
    click(row(vault() / "b-note.md"));
    click("#tree-delete");
    wait("return !!document.getElementById('tree-delete-cancel');");
    // The Cancel button must hold the focus as soon as the question opens, so the Enter that
    // follows answers Cancel and the file stays.
    EXPECT_EQ(page("return document.activeElement.id;"), "tree-delete-cancel");
    press(enter_key);
    wait("return !document.getElementById('dialog');");
    EXPECT_TRUE(std::filesystem::exists(vault() / "b-note.md"));
}

TEST_F(KeyboardAndLayout, TheRowWithTheKeyboardFocusShowsIt) {
    click(row(vault() / "b-note.md"));
    press(arrow_down_key);
    // The arrow moves the focus from the clicked b-note.md row to the next row, which is expected
    // to be c-plan.txt.
    wait("return document.activeElement.dataset.path === " + js((vault() / "c-plan.txt").string()) +
         ";");
    // parseFloat turns a computed width such as "2px" into 2, so it can be compared against the
    // 1-pixel minimum.
    const Json ring = page("const style = getComputedStyle(document.activeElement);"
                           "return [style.outlineStyle, parseFloat(style.outlineWidth)];");
    EXPECT_EQ(ring[0], "solid") << ring.dump();
    EXPECT_GE(ring[1].get<double>(), 1.0) << ring.dump();
}

TEST_F(KeyboardAndLayout, AFileOpenedFromQuickOpenHasTheKeyboardFocus) {
    click("#open-quick-open");
    type("#quick-open-input", "c-plan");
    // Enter is pressed only once the first hit is c-plan.txt, so it cannot open an earlier,
    // partial match.
    wait("const hit = document.querySelector('#quick-open-results .hit'); return hit && "
         "hit.dataset.path.endsWith('/c-plan.txt');");
    press(enter_key);
    wait("const t = document.getElementById('editor-text'); return t && t.value === 'plan\\n';");
    // A second wait, because the text can appear before the editor takes the focus.
    wait("return document.activeElement.id === 'editor-text';");
}

TEST_F(KeyboardAndLayout, RenameSelectsTheNameWithoutItsExtension) {
    click(row(vault() / "b-note.md"));
    click("#tree-rename");
    wait("return document.activeElement.id === 'tree-name-input';");
    // The selected slice of "b-note.md" must be "b-note", so the extension stays outside the
    // selection.
    EXPECT_EQ(page("const input = document.activeElement;"
                   "return input.value.slice(input.selectionStart, input.selectionEnd);"),
              "b-note");
}

// At the narrowest window the configuration allows (900 x 600).
TEST_F(KeyboardAndLayout, LongNamesAreCutTheToolbarFitsAndTheStatusLineMovesNothing) {
    auto resized = session().set_window_size(900, 600);
    ASSERT_TRUE(resized) << resized.error();
    // The resize may reach the page after the call returns, so the checks wait for the narrower
    // viewport first.
    wait("return window.innerWidth <= 900;");
    click(row(vault() / "b-note.md"));

    // The toolbar's buttons stand on one line, inside the sidebar.
    const Json toolbar = page(R"JS(
      const bar = document.querySelector('.tree-toolbar');
      const tops = [...bar.querySelectorAll('button')].map((b) => b.getBoundingClientRect().top);
      return { lines: new Set(tops).size, fits: bar.scrollWidth <= bar.clientWidth };
    )JS");
    EXPECT_EQ(toolbar, (Json{{"lines", 1}, {"fits", true}}));

    // A long name is cut with an ellipsis and shown whole as a tooltip; its bullet stands where
    // a short name's does, and nothing spills out of the tree.
    const Json names = page("const long = document.querySelector(" + js(row(vault() / long_name)) +
                            ");" + "const short = document.querySelector(" +
                            js(row(vault() / "c-plan.txt")) + ");" + R"JS(
      const name = long.querySelector('.tree-name');
      const icon = (r) => r.querySelector('.tree-icon').getBoundingClientRect();
      const tree = document.getElementById('file-tree');
      return { cut: name.scrollWidth > name.clientWidth,
               ellipsis: getComputedStyle(name).textOverflow,
               tooltip: name.title,
               bullet: [icon(long).left === icon(short).left, icon(long).width === icon(short).width],
               spills: tree.scrollWidth > tree.clientWidth };
    )JS");
    EXPECT_EQ(names, (Json{{"cut", true},
                           {"ellipsis", "ellipsis"},
                           {"tooltip", long_name},
                           {"bullet", {true, true}},
                           {"spills", false}}));

    // Saving shows "Saved ..." without moving the text or changing its size.
    const std::string rect = "const r = document.getElementById('editor-text')"
                             ".getBoundingClientRect(); return [r.top, r.height];";
    wait("return !!document.getElementById('editor-text');");
    // The editor's top and height before the save, compared after "Saved b-note.md" appears to
    // show that the status text shifted nothing.
    const Json before = page(rect);
    click("#editor-save");
    wait("return document.getElementById('editor-status').textContent === 'Saved b-note.md';");
    EXPECT_EQ(page(rect), before);
}

// An agent server whose every run streams a long answer and completes, the fourth slowly.
ScriptedResponse chatty_agent(const ReceivedRequest& request, std::atomic<int>& runs) {
    // These headers are added only to the preflight and health answers; run creation and event
    // streams are returned without them.
    const std::vector<std::pair<std::string, std::string>> cors = {
        {"Access-Control-Allow-Origin", "*"}, {"Access-Control-Allow-Headers", "*"}};
    auto with_cors = [&](ScriptedResponse response) {
        response.headers.insert(response.headers.end(), cors.begin(), cors.end());
        return response;
    };
    // Server-sent event framing: a "data:" line holding the JSON, ended by a blank line.
    auto message = [](const Json& event) { return "data: " + event.dump() + "\n\n"; };
    if (request.method == "OPTIONS") {
        ScriptedResponse empty;
        empty.status = 204;
        empty.reason = "No Content";
        return with_cors(empty);
    }
    if (request.target == "/health")
        return with_cors(ScriptedResponse::json(R"({"status":"ok"})"));
    if (request.method == "POST" && request.target == "/v1/runs")
        return ScriptedResponse::json(Json{{"run_id", "run-" + std::to_string(++runs)}}.dump());
    if (request.target.starts_with("/v1/runs/run-") && request.target.ends_with("/events")) {
        const bool slow = request.target == "/v1/runs/run-4/events";
        std::string lines;
        // Forty lines make the answer taller than the chat box, which `at_end` needs, since it
        // requires scrollHeight > clientHeight.
        for (int line = 1; line <= 40; ++line)
            lines += "line " + std::to_string(line) + " of the answer\n";
        // Three events: all forty lines in one delta, then "the end" (after 3 s for run 4 only),
        // then run.completed; run 4's stream ends with hold_open and the others with keep_alive.
        return ScriptedResponse::event_stream(
            {{message({{"event", "message.delta"}, {"delta", lines}})},
             {message({{"event", "message.delta"}, {"delta", "the end\n"}}), slow ? 3s : 0ms},
             {message({{"event", "run.completed"}})}},
            slow ? ScriptedResponse::Ending::hold_open : ScriptedResponse::Ending::keep_alive);
    }
    return ScriptedResponse::json(R"({"error":"not found"})", 404, "Not Found");
}

TEST_F(KeyboardAndLayout, TheChatFollowsNewMessagesUnlessScrolledUp) {
    // Atomic because the server's handler bumps it while the test thread also holds it.
    std::atomic<int> runs = 0;
    LocalHttpServer server([&](const ReceivedRequest& r) { return chatty_agent(r, runs); });
    // Points the page's gateway at the local server, so no real agent is contacted.
    page("await window.desktop.gateway.setPort(" + js(std::to_string(server.port())) + ");");
    show("agent");
    page("document.getElementById('agent-provider').value = 'gateway';");
    // True only when the messages overflow and the scroll sits within 2 pixels of the bottom,
    // which allows for fractional scroll positions.
    const std::string at_end = "const m = document.getElementById('agent-messages');"
                               "return m.scrollHeight > m.clientHeight && "
                               "m.scrollTop + m.clientHeight >= m.scrollHeight - 2;";
    const std::string answered = "return [...document.querySelectorAll('#agent-messages "
                                 ".message.assistant')].filter((m) => m.dataset.status === "
                                 "'completed').length === ";
    // Each of the first three questions must finish and leave the chat scrolled to its end before
    // the next is asked.
    for (int prompt = 1; prompt <= 3; ++prompt) {
        type("#agent-input", "question " + std::to_string(prompt) + enter_key);
        wait(answered + std::to_string(prompt) + ";");
        wait(at_end);
    }

    // Scrolled up by the user, the chat stays there while the next answer streams in.
    type("#agent-input", "question 4" + enter_key);
    wait("return document.querySelectorAll('#agent-messages .message.assistant').length === 4 && "
         "document.querySelectorAll('#agent-messages .message.assistant')[3].textContent"
         ".includes('line 40');");
    // The user's scroll to the top happens inside that delay, before the last delta arrives.
    page("document.getElementById('agent-messages').scrollTop = 0;");
    wait("return document.querySelectorAll('#agent-messages .message.assistant')[3].textContent"
         ".includes('the end');");
    // After "the end" has been added, the chat must still be at the top rather than pulled back
    // down.
    EXPECT_EQ(page("return document.getElementById('agent-messages').scrollTop;"), 0);
}

} // namespace
} // namespace kestrune::testing
