/*
 * Serves one built-in HTML page through an asset provider: a form that sends a command name and
 * JSON arguments over the page's bridge and prints the answer, and a log of six native events.
 * `bootstrap_page` hands out a new provider whose only asset is this page under `/index.html`.
 */
#include "lib/bootstrap_page.hpp"

#include <string_view>

namespace kestrune {
namespace {

// The page subscribes once, at load, to each name in `events` and appends every payload as one
// line; on submit an empty arguments box counts as `{}`, and a JSON parse error or a rejected call
// both show as `rejected: ` followed by the error.
constexpr std::string_view index_html = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Kestrune</title>
<style>
  body { font: 14px system-ui, sans-serif; margin: 2rem; color: #1d2433; }
  input, textarea, button { font: inherit; }
  textarea { width: 100%; height: 5rem; }
  pre { background: #f3f5f8; padding: .75rem; white-space: pre-wrap; }
</style>
</head>
<body>
<h1>Kestrune</h1>
<p>Call a native command and watch the events of the native side.</p>
<form id="call">
  <label>Command <input id="command" value="installer_get_diagnostics" size="32"></label>
  <label>Arguments <textarea id="args">{}</textarea></label>
  <button type="submit">Call</button>
</form>
<h2>Answer</h2>
<pre id="answer">–</pre>
<h2>Events</h2>
<pre id="events"></pre>
<script>
  const events = ["fs:vault-changed", "terminal:data", "gateway:key-changed",
    "kragent-run-message-delta", "kragent-run-complete", "kragent-run-error"];
  const bridge = window.__AERIE__;
  for (const name of events) {
    bridge.event.listen(name, (e) => {
      document.getElementById("events").textContent +=
        name + " " + JSON.stringify(e.payload) + "\n";
    });
  }
  document.getElementById("call").addEventListener("submit", async (e) => {
    e.preventDefault();
    const out = document.getElementById("answer");
    try {
      const args = JSON.parse(document.getElementById("args").value || "{}");
      const value = await bridge.core.invoke(document.getElementById("command").value, args);
      out.textContent = JSON.stringify(value, null, 2);
    } catch (err) {
      out.textContent = "rejected: " + err;
    }
  });
</script>
</body>
</html>
)HTML";

class BootstrapPage final : public aerie::AssetProvider {
public:
    // Matches only the exact key `/index.html`, with no alias such as `/`, and returns a new byte
    // copy of the page on each call.
    std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const override {
        if (key != "/index.html")
            return std::nullopt;
        return std::vector<std::uint8_t>(index_html.begin(), index_html.end());
    }
};

} // namespace

std::shared_ptr<const aerie::AssetProvider> bootstrap_page() {
    return std::make_shared<BootstrapPage>();
}

} // namespace kestrune
