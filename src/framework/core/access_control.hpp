#pragma once

#include "framework/core/json.hpp"
#include "framework/core/permission_manifest.hpp"
#include "framework/core/result.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace aerie {

// One grant of a framework command: which origins and windows may call it.
struct CommandGrant {
    bool local_origin_only = true;
    std::vector<std::string> window_patterns{"*"};
    std::vector<std::string> webview_patterns;

    bool operator==(const CommandGrant&) const = default;
};

// The access-control data over framework commands ("plugin:<plugin>|<command>").
class AccessControl {
public:
    // Adds a grant; a grant equal to one the command already has is not added again.
    void allow(std::string command_key, CommandGrant grant = {});
    void deny(std::string command_key, CommandGrant grant = {});
    void set_global_scope(std::string plugin, Json allowed, Json denied);
    // Appends entries to a plugin's global scope.
    void add_global_scope(const std::string& plugin, const Json& allowed, const Json& denied);
    void set_manifests(std::vector<PermissionManifest> manifests) {
        manifests_ = std::move(manifests);
    }

    // Whether the window `window_label` of a local (or remote) origin may call `command_key`.
    // A refusal is "Command <command_key> not allowed by ACL".
    Status authorize(std::string_view command_key, std::string_view window_label,
                     bool local_origin) const;

    const std::map<std::string, std::vector<CommandGrant>, std::less<>>& allowed() const {
        return allowed_;
    }
    const std::map<std::string, std::vector<CommandGrant>, std::less<>>& denied() const {
        return denied_;
    }
    // The global scope of a plugin: {"allow": [...], "deny": [...]}, or null.
    const Json& global_scope(std::string_view plugin) const;
    const std::vector<PermissionManifest>& manifests() const { return manifests_; }

private:
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_;
    std::map<std::string, Json, std::less<>> scopes_;
    std::vector<PermissionManifest> manifests_;
};

// Matches a window label against a pattern where "*" stands for any run of characters.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

} // namespace aerie
