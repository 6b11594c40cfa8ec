/*
 * Decides whether a window may call a framework command, from per-command allow and deny grant
 * lists that are filled without duplicates. `authorize` refuses the call on any matching deny
 * grant, then requires a matching allow grant. A grant matches through its window patterns. Plugin
 * global scopes and manifests are only stored as JSON and returned.
 */
#include "framework/core/access_control.hpp"

#include <algorithm>

namespace aerie {
namespace {

bool any_grant_matches(const std::vector<CommandGrant>& grants, std::string_view window_label,
                       bool local_origin) {
    for (const auto& grant : grants) {
        // A local-only grant never matches a call from a remote origin.
        if (grant.local_origin_only && !local_origin)
            continue;
        for (const auto& pattern : grant.window_patterns)
            if (window_pattern_matches(pattern, window_label))
                return true;
    }
    return false;
}

} // namespace

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
    // Greedy match that goes back to the latest star: for pattern "a*c" and label "abc", "c" fails
    // against "b", so the star absorbs "b" (resume becomes 2) and "c" then matches.
    std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "main*" matches "main"; an empty pattern matches
    // only an empty label.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

static void add_grant(std::vector<CommandGrant>& grants, CommandGrant grant) {
    if (std::find(grants.begin(), grants.end(), grant) == grants.end())
        grants.push_back(std::move(grant));
}

void AccessControl::allow(std::string command_key, CommandGrant grant) {
    add_grant(allowed_[std::move(command_key)], std::move(grant));
}

void AccessControl::deny(std::string command_key, CommandGrant grant) {
    add_grant(denied_[std::move(command_key)], std::move(grant));
}

void AccessControl::add_global_scope(const std::string& plugin, const Json& allowed,
                                     const Json& denied) {
    // Empty allow and deny arrays are made only when the plugin has no scope yet; otherwise the
    // entries are appended to the existing ones.
    auto [scope, added] =
        scopes_.try_emplace(plugin, Json{{"allow", Json::array()}, {"deny", Json::array()}});
    for (const auto& entry : allowed)
        scope->second["allow"].push_back(entry);
    for (const auto& entry : denied)
        scope->second["deny"].push_back(entry);
}

void AccessControl::set_global_scope(std::string plugin, Json allowed, Json denied) {
    scopes_[std::move(plugin)] = Json{{"allow", std::move(allowed)}, {"deny", std::move(denied)}};
}

const Json& AccessControl::global_scope(std::string_view plugin) const {
    static const Json none;
    auto found = scopes_.find(plugin);
    return found == scopes_.end() ? none : found->second;
}

Status AccessControl::authorize(std::string_view command_key, std::string_view window_label,
                                bool local_origin) const {
    auto refused = [&] {
        return error("Command " + std::string(command_key) + " not allowed by ACL");
    };
    // Deny wins: a matching deny grant refuses the call even when an allow grant matches too.
    if (auto d = denied_.find(command_key);
        d != denied_.end() && any_grant_matches(d->second, window_label, local_origin))
        return refused();
    auto a = allowed_.find(command_key);
    // A command with no allow entry is refused.
    if (a == allowed_.end() || !any_grant_matches(a->second, window_label, local_origin))
        return refused();
    return success();
}

} // namespace aerie
