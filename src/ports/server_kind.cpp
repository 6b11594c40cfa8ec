/*
 * Classifies a server by testing an ordered table of rules against the lowercased command line and
 * name; the first match supplies the display name and framework.
 */
#include "ports/server_kind.hpp"

#include "platform/unicode_case.hpp"

#include <array>

namespace kestrune::ports {
namespace {

struct Texts {
    std::string command_line;
    std::string name;

    // Plain substring search, so a word also matches inside a longer one: next matches any command
    // containing those four letters.
    bool command_has(std::string_view word) const {
        return command_line.find(word) != std::string::npos;
    }
    bool name_has(std::string_view word) const { return name.find(word) != std::string::npos; }
};

struct Rule {
    bool (*matches)(const Texts&);
    std::string_view name;
    std::string_view framework;
};

// Order decides overlaps: a command with vite run by node matches Vite before the name-based
// Node.js rule, and the two rules that look only at the name come last.
constexpr std::array<Rule, 13> rules{{
    {[](const Texts& t) {
         // Matches kestrune together with agent anywhere in the command, or kragent on its own.
         return (t.command_has("kestrune") && t.command_has("agent")) || t.command_has("kragent");
     },
     "Kestrune Agent Runtime", "Kestrune"},
    {[](const Texts& t) { return t.command_has("vite"); }, "Vite Dev Server", "Vite"},
    {[](const Texts& t) { return t.command_has("next"); }, "Next.js App", "Next.js"},
    {[](const Texts& t) { return t.command_has("uvicorn") || t.command_has("fastapi"); },
     "FastAPI Backend", "FastAPI"},
    {[](const Texts& t) { return t.command_has("streamlit"); }, "Streamlit App", "Streamlit"},
    {[](const Texts& t) { return t.command_has("flask"); }, "Flask App", "Flask"},
    {[](const Texts& t) { return t.command_has("django"); }, "Django App", "Django"},
    {[](const Texts& t) { return t.name_has("docker") || t.command_has("docker"); },
     "Docker Service", "Docker"},
    {[](const Texts& t) { return t.command_has("mongo"); }, "MongoDB", "Database"},
    {[](const Texts& t) { return t.command_has("redis"); }, "Redis", "Cache"},
    {[](const Texts& t) { return t.command_has("postgres"); }, "PostgreSQL", "Database"},
    {[](const Texts& t) { return t.name_has("node"); }, "Node.js App", "Node.js"},
    {[](const Texts& t) { return t.name_has("python"); }, "Python Server", "Python"},
}};

} // namespace

ServerKind classify_server(std::string_view command_line, std::string_view name_for_matching) {
    // Both texts are lowered once here, so every rule compares lowercase words.
    const Texts lowered{platform::to_lower_unicode(command_line),
                        platform::to_lower_unicode(name_for_matching)};
    for (const auto& rule : rules) {
        if (rule.matches(lowered))
            return {std::string(rule.name), std::string(rule.framework)};
    }
    return {std::string(name_for_matching), std::nullopt};
}

} // namespace kestrune::ports
