#include "local_http_server.hpp"
#include "page_test.hpp"

#include <chrono>
#include <thread>

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using aerie::Json;

constexpr const char* marker = "kestrune-visited-page-7f3a91c2";
constexpr const char* former_marker = "kestrune-former-cache-0b6d2e58";

// A site whose page and script may be cached for a day and which stores the marker in its
// local storage, as any visited site may.
ScriptedResponse visited_site(const ReceivedRequest& request) {
    ScriptedResponse response;
    bool script = request.target == "/visited.js";
    std::string body = script ? "localStorage.setItem('visit', '" + std::string(marker) +
                                    "'); document.title = 'visited';"
                              : "<!doctype html><title>visiting</title><script "
                                "src=\"/visited.js\"></script><p>" +
                                    std::string(marker) + "</p>";
    response.headers = {{"Content-Type", script ? "text/javascript" : "text/html"},
                        {"Cache-Control", "public, max-age=86400"},
                        {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}};
    response.pieces = {{body}};
    return response;
}

// The files below `folder` that hold the marker.
std::vector<fs::path> files_with_marker(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code failure;
    for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure))
        if (it->is_regular_file() && read_text(it->path()).find(marker) != std::string::npos)
            found.push_back(it->path());
    return found;
}

// Every file the app page can reach through the fs plugin, walked from the scope's folders,
// whose bytes hold one of the `markers`; and what reading the web view's own folder answers.
constexpr const char* walk_scope = R"(
  const invoke = window.__AERIE__.core.invoke;
  const found = [];
  const walk = async (folder) => {
    let entries;
    try { entries = await invoke("plugin:fs|read_dir", { path: folder }); } catch { return; }
    for (const entry of entries) {
      const path = folder + "/" + entry.name;
      if (entry.isDirectory) await walk(path);
      if (!entry.isFile) continue;
      try {
        const bytes = await invoke("plugin:fs|read_file", { path });
        const text = new TextDecoder("latin1").decode(bytes);
        if (markers.some((marker) => text.includes(marker))) found.push(path);
      } catch {}
    }
  };
  for (const root of ["$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"])
    await walk(root);
  const refusal = await invoke("plugin:fs|read_dir", { path: "$APPLOCALDATA/webkit" })
    .then(() => "listed", (e) => String(e));
  return { found, refusal };
)";

// The program, started with a web view cache left where earlier versions kept it.
class VisitedPages : public PageTest {
protected:
    void SetUp() override {
        write_text(former_cache / "WebKitCache" / "entry", former_marker);
        PageTest::SetUp();
    }

    fs::path former_cache = home_ / "XDG_CACHE_HOME" / "com.kestrune.app" / "webkit";
};

TEST_F(VisitedPages, LeaveNothingTheAppPageCanRead) {
    LocalHttpServer site(visited_site);
    ASSERT_TRUE(session().navigate(site.url("/visited.html")));
    wait("return document.title === 'visited' && localStorage.getItem('visit') !== null;");
    ASSERT_TRUE(session().navigate("aerie://localhost/index.html"));
    wait("return document.getElementById('app').dataset.ready === 'true' && "
         "window.__AERIE__ !== undefined");

    // The web view writes its cache and storage in the background: wait until the visit is on
    // disk, so that the walk below has something to miss.
    std::vector<fs::path> on_disk;
    for (int i = 0; i < 600 && on_disk.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        on_disk = files_with_marker(home_.path());
    }
    ASSERT_FALSE(on_disk.empty()) << "the visit left nothing on disk";
    EXPECT_FALSE(fs::exists(former_cache));

    auto walked = session().run_async("const markers = " + Json({marker, former_marker}).dump() +
                                      ";" + walk_scope);
    ASSERT_TRUE(walked) << walked.error();
    EXPECT_EQ((*walked)["found"], Json::array()) << walked->dump();
    std::string refusal = (*walked)["refusal"];
    EXPECT_TRUE(refusal.find("forbidden path: ") != std::string::npos) << refusal;
}

} // namespace
} // namespace kestrune::testing
