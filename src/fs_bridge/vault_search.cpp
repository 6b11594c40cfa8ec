#include "fs_bridge/vault_search.hpp"

#include "fs_bridge/fallback_walker.hpp"
#include "fs_bridge/file_name_score.hpp"
#include "fs_bridge/line_stream.hpp"
#include "fs_bridge/paths.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <functional>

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

// Runs the candidates in turn until one runs in the vault and exits with 0, handing each line
// of its output to `on_line` as it arrives. `restart` comes before every attempt, so that what
// a failed run gave can be dropped.
bool run_ripgrep(const std::vector<std::string>& candidates,
                 const std::vector<std::string>& arguments, const std::string& vault_path,
                 const std::function<void()>& restart,
                 const std::function<void(std::string_view)>& on_line) {
    for (const auto& program : candidates) {
        platform::ChildCommand command;
        command.argv.reserve(arguments.size() + 1);
        command.argv.push_back(program);
        command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
        command.working_dir = vault_path;
        restart();
        LineStream lines(on_line);
        auto run =
            platform::run_streaming(command, [&](std::string_view piece) { lines.feed(piece); });
        lines.finish();
        if (run && run->exit_code == 0)
            return true;
    }
    return false;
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
    std::vector<SearchFileResult> hits;
    bool ran = run_ripgrep(
        rg, arguments, vault_path, [&] { hits.clear(); },
        [&](std::string_view line) {
            if (hits.size() >= limit)
                return;
            if (auto hit = parse_content_line(line, vault_path))
                hits.push_back(std::move(*hit));
        });
    if (!ran)
        return std::nullopt;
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
    std::vector<ScoredHit> scored;
    auto take = [&](std::string_view line) {
        std::string_view path = platform::trim_unicode(line);
        if (path.empty())
            return;
        std::int32_t score = 0;
        if (query.tokens.empty()) {
            if (scored.size() >= limit)
                return;
        } else {
            // Scored before anything is copied: most lines do not match.
            std::size_t slash = path.rfind('/');
            std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
            score = file_name_score(name, path, query);
            if (score <= 0)
                return;
        }
        std::string relative(path);
        scored.push_back(
            {{name_from_path(relative), relative, join_path(vault_path, relative), {}, {}, {}},
             score});
    };
    if (!run_ripgrep(
            rg, arguments, vault_path, [&] { scored.clear(); }, take))
        return std::nullopt;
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
