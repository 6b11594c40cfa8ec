#pragma once

#include "framework/core/json.hpp"

#include <string>
#include <vector>

namespace aerie {

// One stock permission: commands it allows or denies, and scope entries it adds.
struct Permission {
    std::string id;
    std::vector<std::string> allow_commands;
    std::vector<std::string> deny_commands;
    Json scope_allow = Json::array();
    Json scope_deny = Json::array();
};

// A named group of permissions. A member is a permission or set of the same manifest by its
// id, or of another manifest as "<manifest>:<id>".
struct PermissionSet {
    std::string id;
    std::vector<std::string> members;
};

// The permissions of the framework's core or of one plugin. `plugin` is the name its commands
// are called by ("plugin:<plugin>|<command>"); the core's umbrella manifest has none.
struct PermissionManifest {
    std::string name;
    std::string plugin;
    std::vector<Permission> permissions;
    std::vector<PermissionSet> sets;
    std::vector<std::string> default_set;
};

} // namespace aerie
