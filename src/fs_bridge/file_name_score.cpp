/*
 * Ranks file names against a search query. make_name_query lower-cases the query once and splits
 * it on Unicode white space. file_name_score then lower-cases the relative path, and the name only
 * when it cannot be taken from the path's tail. It rejects the file unless every token occurs in
 * one of them, and otherwise adds a tier bonus, an initials bonus and per-token bonuses, less
 * length and depth penalties.
 */
#include "fs_bridge/file_name_score.hpp"

#include "platform/unicode_case.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace kestrune::fs_bridge {
namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool begins_with(std::string_view text, std::string_view part) {
    return text.substr(0, part.size()) == part;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// True when the name is the path's last component: "b.md" ends "a/b.md" but not "ab.md".
bool name_ends_path(std::string_view name, std::string_view path) {
    if (!path.ends_with(name))
        return false;
    return path.size() == name.size() || path[path.size() - name.size() - 1] == '/';
}

// The lower-cased form of a text, kept inline (without allocating) when it is short ASCII.
class LowerCased {
public:
    explicit LowerCased(std::string_view text) {
        // A text over 256 bytes, or one with any non-ASCII byte, takes the Unicode route and
        // allocates.
        if (text.size() <= inline_.size() && is_ascii(text)) {
            for (std::size_t i = 0; i < text.size(); ++i) {
                char c = text[i];
                inline_[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
            view_ = std::string_view(inline_.data(), text.size());
        } else {
            heap_ = platform::to_lower_unicode(text);
            view_ = heap_;
        }
    }
    // Copying is disabled because view_ may point into this object's own array.
    LowerCased(const LowerCased&) = delete;
    LowerCased& operator=(const LowerCased&) = delete;

    std::string_view view() const { return view_; }

private:
    std::array<char, 256> inline_;
    std::string heap_;
    std::string_view view_;
};

// The upper-case characters of `name`, in order.
std::string initials(std::string_view name) {
    std::string found;
    // ASCII capitals are taken byte by byte; other upper-case code points are kept as their UTF-8
    // bytes and are lower-cased later along with the rest.
    for (std::size_t i = 0; i < name.size();) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                found.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        platform::DecodedCodePoint decoded = platform::decode_utf8_at(name, i);
        if (decoded.value >= 0xC0 && platform::is_unicode_uppercase(decoded.value))
            found.append(name.substr(i, decoded.length));
        i += decoded.length;
    }
    return found;
}

} // namespace

NameQuery make_name_query(std::string_view raw_query) {
    NameQuery query{platform::to_lower_unicode(raw_query), {}};
    const std::string& q = query.lowered;
    std::size_t start = 0;
    for (std::size_t i = 0; i < q.size();) {
        platform::DecodedCodePoint decoded = platform::decode_utf8_at(q, i);
        if (platform::is_unicode_white_space(decoded.value)) {
            // Runs of white space give no empty tokens: "  foo  bar " gives "foo" and "bar", and
            // an all-space query gives none.
            if (i > start)
                query.tokens.emplace_back(q.substr(start, i - start));
            start = i + decoded.length;
        }
        i += decoded.length;
    }
    if (q.size() > start)
        query.tokens.emplace_back(q.substr(start));
    return query;
}

std::int32_t file_name_score(std::string_view name, std::string_view relative_path,
                             const NameQuery& query) {
    LowerCased lowered_path(relative_path);
    std::string_view p = lowered_path.view();
    // A name that ends the path lower-cases to the end of the lower-cased path when it is
    // plain ASCII, which saves a second conversion for almost every file.
    std::optional<LowerCased> lowered_name;
    std::string_view n;
    if (name_ends_path(name, relative_path) && is_ascii(name)) {
        n = p.substr(p.size() - name.size());
    } else {
        lowered_name.emplace(name);
        n = lowered_name->view();
    }
    // The filter runs first, so a rejected file never pays for the initials conversion.
    for (const auto& token : query.tokens)
        if (!contains(p, token) && !contains(n, token))
            return no_match;

    std::int32_t score = 0;
    // Only one tier applies. The lowered query keeps its spaces, so a multi-word query matches the
    // name exactly only if the name has those spaces too.
    if (n == query.lowered)
        score = 5000;
    else if (begins_with(n, query.lowered))
        score = 2500;
    else if (std::all_of(query.tokens.begin(), query.tokens.end(),
                         [&](const std::string& token) { return contains(n, token); }))
        score = 1500;

    // The query must be a prefix of the lower-cased capitals: "FileNameScore.cpp" gives "fns",
    // which the query "fn" matches.
    if (begins_with(platform::to_lower_unicode(initials(name)), query.lowered))
        score += 2000;

    for (const auto& token : query.tokens) {
        if (begins_with(n, token))
            score += 500;
        else if (contains(n, token))
            score += 300;
        if (contains(p, token))
            score += 60;
    }

    // Name length is counted in bytes and capped at 50.
    score -= static_cast<std::int32_t>(std::min<std::size_t>(name.size(), 50));
    // The part count is the number of slashes plus one, so even a top-level file costs 6.
    auto parts = std::count(relative_path.begin(), relative_path.end(), '/') + 1;
    score -= static_cast<std::int32_t>(6 * parts);
    // For query "readme", name "README.md" and path "docs/README.md", the score is 2500 (prefix) +
    // 2000 (initials) + 500 + 60 - 9 - 12 = 5039.
    return score;
}

} // namespace kestrune::fs_bridge
