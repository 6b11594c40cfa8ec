/*
 * Tests two pure functions. `classify_server` maps a command line and a process name to a display
 * name and an optional framework. `make_process_item` builds the listing record for a port, a pid
 * and optional process details. The case table shows the rule order: the first rule that matches
 * the lower-cased command line wins, and the name is checked only after that.
 */
#include "platform/process_snapshot.hpp"
#include "ports/process_item.hpp"
#include "ports/server_kind.hpp"

#include <gtest/gtest.h>

namespace {

using kestrune::platform::ProcessInfo;
using kestrune::ports::classify_server;
using kestrune::ports::make_process_item;
using kestrune::ports::ServerKind;

// Each case gives the command line, the process name and the expected kind. Where no rule matches,
// the kind is the raw process name with no framework.
TEST(ServerKind, FirstMatchingRuleDecidesOnLowerCasedTexts) {
    const struct {
        const char* command_line;
        const char* name;
        ServerKind kind;
    } cases[] = {
        {"python -m KESTRUNE.Agent.serve", "python3", {"Kestrune Agent Runtime", "Kestrune"}},
        {"/opt/kragent/bin/run", "run", {"Kestrune Agent Runtime", "Kestrune"}},
        {"kestrune-desktop", "kestrune-deskto", {"kestrune-deskto", std::nullopt}},
        {"node node_modules/.bin/vite --port 5173", "node", {"Vite Dev Server", "Vite"}},
        {"node /app/node_modules/next/dist/bin/next dev", "node", {"Next.js App", "Next.js"}},
        {"node vite next", "node", {"Vite Dev Server", "Vite"}},
        {"python3 -m uvicorn main:app", "python3", {"FastAPI Backend", "FastAPI"}},
        {"fastapi dev main.py", "fastapi", {"FastAPI Backend", "FastAPI"}},
        {"streamlit run app.py", "streamlit", {"Streamlit App", "Streamlit"}},
        {"flask run", "flask", {"Flask App", "Flask"}},
        {"python manage.py runserver  # django", "python", {"Django App", "Django"}},
        {"", "dockerd", {"Docker Service", "Docker"}},
        {"/usr/bin/containerd-shim --docker", "shim", {"Docker Service", "Docker"}},
        {"mongod --dbpath /data", "mongod", {"MongoDB", "Database"}},
        {"redis-server *:6379", "redis-server", {"Redis", "Cache"}},
        {"/usr/lib/postgresql/15/bin/postgres -D /var/lib", "postgres", {"PostgreSQL", "Database"}},
        {"", "node", {"Node.js App", "Node.js"}},
        {"server.js", "NODE", {"Node.js App", "Node.js"}},
        {"http.server 8000", "python3.11", {"Python Server", "Python"}},
        // The name is matched, not the command line, for the last rules.
        {"node server.js", "bun", {"bun", std::nullopt}},
        {"nginx: master process", "nginx", {"nginx", std::nullopt}},
        {"", "unknown", {"unknown", std::nullopt}},
        // KELVIN SIGN lower-cases to "k"; CAPITAL I WITH DOT ABOVE to "i" and a combining dot.
        {"\u212Aragent", "x", {"Kestrune Agent Runtime", "Kestrune"}},
        {"v\u0130te", "x", {"x", std::nullopt}},
        {"V\u0130TE NEXT", "x", {"Next.js App", "Next.js"}},
    };
    // A failure prints the command line and the name, so the case can be found in the table.
    for (const auto& c : cases)
        EXPECT_EQ(classify_server(c.command_line, c.name), c.kind)
            << c.command_line << " / " << c.name;
}

// The JSON text is compared whole, so the field order is fixed: id, port, pid, name, url, status,
// command, and framework last, only when there is one.
TEST(ProcessItem, RecordInDeclaredOrderWithPlaceholders) {
    // With no process details, name and command both become "unknown".
    auto missing = make_process_item(443, 4, std::nullopt);
    EXPECT_EQ(to_json(missing).dump(),
              R"({"id":"port-443-4","port":443,"pid":4,"name":"unknown",)"
              R"("url":"http://localhost:443","status":"running","command":"unknown"})");

    auto vite = make_process_item(5173, 900, ProcessInfo{"node", {"node", "vite", "--host"}});
    EXPECT_EQ(to_json(vite).dump(),
              R"({"id":"port-5173-900","port":5173,"pid":900,"name":"Vite Dev Server",)"
              R"("url":"http://localhost:5173","status":"running","command":"node vite --host",)"
              R"("framework":"Vite"})");

    // Empty arguments make the command "unknown", while the name "node" still classifies the
    // process.
    auto node_without_arguments = make_process_item(3000, 5, ProcessInfo{"node", {}});
    EXPECT_EQ(node_without_arguments.name, "Node.js App");
    EXPECT_EQ(node_without_arguments.command, "unknown");
    EXPECT_EQ(node_without_arguments.framework, "Node.js");

    // An empty process name gives "unknown" even though the command line is known.
    auto nameless = make_process_item(8080, 6, ProcessInfo{"", {"./serve"}});
    EXPECT_EQ(nameless.name, "unknown");
    EXPECT_EQ(nameless.command, "./serve");
    EXPECT_EQ(nameless.framework, std::nullopt);
}

} // namespace
