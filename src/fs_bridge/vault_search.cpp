#include "fs_bridge/vault_search.hpp"

#include "fs_bridge/fallback_walker.hpp"
#include "fs_bridge/file_name_score.hpp"
#include "fs_bridge/paths.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <charconv>

namespace kestrune::fs_bridge {
namespace {

const std::vector<std::string>& exclusion_globs() {
    static const std::vector<std::string> globs{
        "!.git", "!node_modules", "!.next",       "!dist",     "!build",  "!out",
        "!venv", "!.venv",        "!__pycache__", "!coverage", "!.turbo", "!.yarn"};
    return globs;
}

void add_exclusions(std::vector<std::string>& argv) {
    for (const auto& glob : exclusion_globs()) {
        argv.emplace_back("-g");
        argv.push_back(glob);
    }
}

// The decoded standard output of the first candidate that runs in the vault and exits with 0.
std::optional<std::string> run_ripgrep(const std::vector<std::string>& candidates,
                                       const std::vector<std::string>& arguments,
                                       const std::string& vault_path) {
    for (const auto& program : candidates) {
        platform::ChildCommand command;
        command.argv.reserve(arguments.size() + 1);
        command.argv.push_back(program);
        command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
        command.working_dir = vault_path;
        auto run = platform::run_captured(command);
        if (run && run->exit_code == 0)
            return platform::utf8_lossy(run->stdout_bytes);
    }
    return std::nullopt;
}

// Calls `take` with each line of `text`, without its "\n" and a "\r" before it, until `take`
// answers false.
template <class Take> void for_each_line(std::string_view text, Take take) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (!take(line))
            return;
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

std::optional<std::uint64_t> parse_line_number(std::string_view digits) {
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    std::uint64_t number = 0;
    auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

std::optional<std::vector<SearchFileResult>> content_search(const std::string& vault_path,
                                                            const std::string& text,
                                                            std::uint64_t limit,
                                                            const std::vector<std::string>& rg) {
    std::vector<std::string> arguments{"-n",  "--max-count", "3",       "--max-columns",
                                       "250", "-i",          "--hidden"};
    add_exclusions(arguments);
    arguments.insert(arguments.end(), {"-e", text});
    auto output = run_ripgrep(rg, arguments, vault_path);
    if (!output)
        return std::nullopt;
    std::vector<SearchFileResult> hits;
    for_each_line(*output, [&](std::string_view line) {
        if (hits.size() >= limit)
            return false;
        if (auto hit = parse_content_line(line, vault_path))
            hits.push_back(std::move(*hit));
        return true;
    });
    return hits;
}

std::vector<SearchFileResult> ranked(std::vector<ScoredHit> scored, const NameQuery& query,
                                     std::uint64_t limit) {
    if (!query.tokens.empty() && scored.size() >= 2)
        std::stable_sort(scored.begin(), scored.end(),
                         [](const ScoredHit& a, const ScoredHit& b) { return a.score > b.score; });
    std::vector<SearchFileResult> hits;
    std::size_t count = std::min<std::uint64_t>(limit, scored.size());
    hits.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        hits.push_back(std::move(scored[i].hit));
    return hits;
}

std::optional<std::vector<SearchFileResult>> file_list_search(const std::string& vault_path,
                                                              const NameQuery& query,
                                                              std::uint64_t limit,
                                                              const std::vector<std::string>& rg) {
    std::vector<std::string> arguments{"--files", "--hidden"};
    add_exclusions(arguments);
    auto output = run_ripgrep(rg, arguments, vault_path);
    if (!output)
        return std::nullopt;
    std::vector<ScoredHit> scored;
    for_each_line(*output, [&](std::string_view line) {
        std::string path(platform::trim_unicode(line));
        if (path.empty())
            return true;
        if (query.tokens.empty() && scored.size() >= limit)
            return true;
        ScoredHit candidate{{name_from_path(path), path, join_path(vault_path, path), {}, {}, {}},
                            0};
        if (!query.tokens.empty()) {
            candidate.score =
                file_name_score(candidate.hit.name, candidate.hit.relative_path, query);
            if (candidate.score <= 0)
                return true;
        }
        scored.push_back(std::move(candidate));
        return true;
    });
    return ranked(std::move(scored), query, limit);
}

} // namespace

const std::vector<std::string>& ripgrep_candidates() {
    static const std::vector<std::string> candidates{"/opt/homebrew/bin/rg", "/usr/local/bin/rg",
                                                     "/usr/bin/rg", "rg"};
    return candidates;
}

SearchMode choose_search_mode(std::string_view raw_query) {
    std::string_view t = platform::trim_unicode(raw_query);
    SearchMode mode;
    if (t.starts_with('?')) {
        mode = {true, std::string(platform::trim_unicode(t.substr(1)))};
    } else if (t.size() >= 2 &&
               ((t.front() == '"' && t.back() == '"') || (t.front() == '\'' && t.back() == '\''))) {
        mode = {true, std::string(t.substr(1, t.size() - 2))};
    }
    if (mode.text.empty())
        return {};
    return mode;
}

std::optional<SearchFileResult> parse_content_line(std::string_view line,
                                                   const std::string& vault_path) {
    std::size_t first = line.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    auto number = parse_line_number(line.substr(first + 1, second - first - 1));
    if (!number)
        return std::nullopt;
    std::string path(line.substr(0, first));
    return SearchFileResult{name_from_path(path),
                            path,
                            join_path(vault_path, path),
                            number,
                            std::string(platform::trim_unicode(line.substr(second + 1))),
                            true};
}

std::vector<SearchFileResult> search_vault(const std::string& vault_path,
                                           const std::string& raw_query, std::uint64_t limit,
                                           const std::vector<std::string>& candidates) {
    if (!path_exists(vault_path))
        return {};
    SearchMode mode = choose_search_mode(raw_query);
    if (mode.content)
        if (auto hits = content_search(vault_path, mode.text, limit, candidates))
            return std::move(*hits);
    NameQuery query = make_name_query(raw_query);
    if (auto hits = file_list_search(vault_path, query, limit, candidates))
        return std::move(*hits);
    std::vector<ScoredHit> scored;
    walk_for_file_names(vault_path, walker_skip_set(), query, scored);
    return ranked(std::move(scored), query, limit);
}

} // namespace kestrune::fs_bridge
