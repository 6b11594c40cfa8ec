/*
 * Builds ripgrep command lines for a content search and for a file list, runs them through
 * run_ripgrep, and turns the streamed records into SearchFileResult hits. run_ripgrep tries each
 * candidate program in the vault folder and feeds its NUL-separated output to a
 * RipgrepOutputReader. Before each attempt it calls a restart callback, so records from a failed
 * program are dropped. search_vault picks the mode from the query, falls from a failed content
 * search to the file-name search, and falls from a failed file list to a walk of the vault; both
 * name searches end in ranked.
 */
#include "fs_bridge/vault_search.hpp"

#include "fs_bridge/fallback_walker.hpp"
#include "fs_bridge/file_name_score.hpp"
#include "fs_bridge/paths.hpp"
#include "fs_bridge/ripgrep_output.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <sys/stat.h>

namespace kestrune::fs_bridge {
namespace {

// Built once on first use; each glob starting with "!" tells ripgrep to skip matching files and
// folders.
const std::vector<std::string>& exclusion_globs() {
    static const std::vector<std::string> globs{
        "!.git", "!node_modules", "!.next",       "!dist",     "!build",  "!out",
        "!venv", "!.venv",        "!__pycache__", "!coverage", "!.turbo", "!.yarn"};
    return globs;
}

void add_exclusions(std::vector<std::string>& argv) {
    for (const auto& glob : exclusion_globs()) {
        // Each glob needs its own -g flag.
        argv.emplace_back("-g");
        argv.push_back(glob);
    }
}

// Runs the candidates in turn until one runs in the vault and succeeds, handing each record of
// its output to `on_record` as it arrives. `restart` comes before every attempt, so that what a
// failed run gave can be dropped. A run succeeds when it exits with 0, and also when it exits
// with 2 (some files or folders could not be read) having printed what it found in the rest.
bool run_ripgrep(const std::vector<std::string>& candidates,
                 const std::vector<std::string>& arguments, const std::string& vault_path,
                 RipgrepOutputReader::Shape shape, const std::function<void()>& restart,
                 const RipgrepOutputReader::OnRecord& on_record) {
    constexpr int some_errors = 2;
    // ripgrep runs in the vault and prints paths relative to it, so a candidate is checked joined
    // to the vault path; lstat lets a broken link still name an entry.
    auto names_entry = [&](std::string_view printed) {
        struct stat info;
        return lstat(join_path(vault_path, printed).c_str(), &info) == 0;
    };
    for (const auto& program : candidates) {
        platform::ChildCommand command;
        command.argv.reserve(arguments.size() + 1);
        command.argv.push_back(program);
        command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
        command.working_dir = vault_path;
        // Clears what an earlier, failed candidate handed on.
        restart();
        RipgrepOutputReader output(shape, on_record, names_entry);
        auto run =
            platform::run_streaming(command, [&](std::string_view piece) { output.feed(piece); });
        // Hands on a final match line that has no line break, even after a failed run whose
        // records the next restart drops.
        output.finish();
        // Exit 2 with no records counts as failure, and so does exit 1, which ripgrep gives when
        // nothing matched; either way the next candidate runs.
        if (run && (run->exit_code == 0 || (run->exit_code == some_errors && output.records() > 0)))
            return true;
    }
    return false;
}

std::optional<std::uint64_t> parse_line_number(std::string_view digits) {
    // from_chars takes no sign for unsigned types, so a leading '+' is removed first: "+12" gives
    // 12, while "12a", "" and values past the uint64 range give none.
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
    // Paths end in NUL and lines carry numbers; at most 3 matching lines are printed per file,
    // lines over 250 bytes are not printed whole, case is ignored and hidden files are searched.
    std::vector<std::string> arguments{"--null",        "-n",  "--max-count", "3",
                                       "--max-columns", "250", "-i",          "--hidden"};
    add_exclusions(arguments);
    // -e keeps a text that begins with '-' from being read as an option; ripgrep takes the text as
    // a regular expression.
    arguments.insert(arguments.end(), {"-e", text});
    std::vector<SearchFileResult> hits;
    bool ran = run_ripgrep(
        rg, arguments, vault_path, RipgrepOutputReader::Shape::matches, [&] { hits.clear(); },
        [&](const RipgrepOutputReader::Record& match) {
            // Past the limit, records are still read to the end of the output but dropped.
            if (hits.size() >= limit)
                return;
            // A rest not shaped "number:text" gives no hit.
            if (auto hit = parse_content_match(match.path, match.rest, vault_path))
                hits.push_back(std::move(*hit));
        });
    if (!ran)
        return std::nullopt;
    return hits;
}

std::vector<SearchFileResult> ranked(std::vector<ScoredHit> scored, const NameQuery& query,
                                     std::uint64_t limit) {
    // Without tokens every score is 0, so ripgrep's order stands; the stable sort keeps that order
    // among equal scores.
    if (!query.tokens.empty() && scored.size() >= 2)
        std::stable_sort(scored.begin(), scored.end(),
                         [](const ScoredHit& a, const ScoredHit& b) { return a.score > b.score; });
    std::vector<SearchFileResult> hits;
    // A limit of 0 gives no hits.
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
    // --files lists the files ripgrep would search, without searching them.
    std::vector<std::string> arguments{"--null", "--files", "--hidden"};
    add_exclusions(arguments);
    std::vector<ScoredHit> scored;
    auto take = [&](const RipgrepOutputReader::Record& file) {
        std::string_view path = file.path;
        std::int32_t score = 0;
        if (query.tokens.empty()) {
            // An empty query keeps the first limit files in output order.
            if (scored.size() >= limit)
                return;
        } else {
            // Scored before anything is copied: most lines do not match.
            std::size_t slash = path.rfind('/');
            std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
            score = file_name_score(name, path, query);
            // A score of 0 or less is no match.
            if (score <= 0)
                return;
        }
        std::string relative(path);
        scored.push_back(
            {{name_from_path(relative), relative, join_path(vault_path, relative), {}, {}, {}},
             score});
    };
    if (!run_ripgrep(
            rg, arguments, vault_path, RipgrepOutputReader::Shape::file_list,
            [&] { scored.clear(); }, take))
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
    // Unicode space around the query is trimmed first: "? foo " gives content text "foo", and "'a
    // b'" gives "a b" with its inner space kept; the size check keeps a lone quote from matching
    // itself as both ends.
    std::string_view t = platform::trim_unicode(raw_query);
    SearchMode mode;
    if (t.starts_with('?')) {
        mode = {true, std::string(platform::trim_unicode(t.substr(1)))};
    } else if (t.size() >= 2 &&
               ((t.front() == '"' && t.back() == '"') || (t.front() == '\'' && t.back() == '\''))) {
        mode = {true, std::string(t.substr(1, t.size() - 2))};
    }
    // An empty text, as from "?" or a pair of quotes, gives the default: a file-name search.
    if (mode.text.empty())
        return {};
    return mode;
}

std::optional<SearchFileResult> parse_content_match(std::string_view path, std::string_view rest,
                                                    const std::string& vault_path) {
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto number = parse_line_number(rest.substr(0, colon));
    if (!number)
        return std::nullopt;
    std::string relative(path);
    return SearchFileResult{name_from_path(relative),
                            relative,
                            join_path(vault_path, relative),
                            number,
                            std::string(platform::trim_unicode(rest.substr(colon + 1))),
                            true};
}

std::vector<SearchFileResult> search_vault(const std::string& vault_path,
                                           const std::string& raw_query, std::uint64_t limit,
                                           const std::vector<std::string>& candidates) {
    // A vault whose attributes cannot be read gives no hits and runs nothing.
    if (!path_exists(vault_path))
        return {};
    SearchMode mode = choose_search_mode(raw_query);
    if (mode.content)
        if (auto hits = content_search(vault_path, mode.text, limit, candidates))
            return std::move(*hits);
    // The name query is made from the raw query, with any '?' or quotes still in it.
    NameQuery query = make_name_query(raw_query);
    if (auto hits = file_list_search(vault_path, query, limit, candidates))
        return std::move(*hits);
    std::vector<ScoredHit> scored;
    // Reached only when no candidate gave a file list.
    walk_for_file_names(vault_path, walker_skip_set(), query, scored);
    return ranked(std::move(scored), query, limit);
}

} // namespace kestrune::fs_bridge
