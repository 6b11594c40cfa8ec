#include "ports/server_kind.hpp"

#include <array>

namespace kestrune::ports {
namespace {

// The text lower-cased as far as matching against lower-case ASCII words can tell: ASCII
// letters, and the two characters whose full lower-case mapping holds ASCII letters (KELVIN
// SIGN to "k", and CAPITAL I WITH DOT ABOVE to "i" with a combining dot). Every other
// character lower-cases to characters outside ASCII, so leaving it as it is decides no match
// differently, and no locale can change the outcome.
std::string lower_case_for_matching(std::string_view text) {
    constexpr std::string_view kelvin_sign = "\u212A";
    constexpr std::string_view capital_i_with_dot = "\u0130";
    std::string lowered;
    lowered.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::string_view rest = text.substr(i);
        if (rest.starts_with(kelvin_sign)) {
            lowered += 'k';
            i += kelvin_sign.size();
        } else if (rest.starts_with(capital_i_with_dot)) {
            lowered += "i\u0307";
            i += capital_i_with_dot.size();
        } else {
            char c = text[i++];
            lowered += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return lowered;
}

struct Texts {
    std::string command_line;
    std::string name;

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

constexpr std::array<Rule, 13> rules{{
    {[](const Texts& t) {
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
    const Texts lowered{lower_case_for_matching(command_line),
                        lower_case_for_matching(name_for_matching)};
    for (const auto& rule : rules) {
        if (rule.matches(lowered))
            return {std::string(rule.name), std::string(rule.framework)};
    }
    return {std::string(name_for_matching), std::nullopt};
}

} // namespace kestrune::ports
