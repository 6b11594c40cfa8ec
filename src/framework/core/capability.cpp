/*
 * Turns each capability's permission references into access-control grants by walking the plugin
 * manifests. PermissionResolver follows a reference to a manifest's default set, a named set or a
 * single permission, recursing through set members and gathering allowed and denied command keys
 * and scope entries into a Resolved record. resolve_capabilities runs it once per capability with
 * a fresh record and visited set, then gives every gathered command to the AccessControl under
 * that capability's grant and merges scopes per plugin. The manifests are read through a reference
 * while resolving and moved into the result only at the end.
 */
#include "framework/core/capability.hpp"

#include <algorithm>
#include <set>

namespace aerie {
namespace {

// Everything one capability's references add up to: command keys allowed and denied, and per
// plugin its scope entries as an (allow, deny) pair of JSON arrays.
struct Resolved {
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
    std::map<std::string, std::pair<Json, Json>> scopes;
};

class PermissionResolver {
public:
    explicit PermissionResolver(const std::vector<PermissionManifest>& manifests)
        : manifests_(manifests) {}

    // Adds what `reference` grants, seen from the manifest `current` for relative ids.
    Status add(std::string_view reference, const PermissionManifest* current, Resolved& into,
               std::set<std::string>& visiting) {
        // A reference without a colon is relative to `current`; at the top level `current` is
        // null, so such a reference is an error. The split is at the last colon:
        // "core:webview:allow-print" gives manifest "core:webview" and id "allow-print".
        const PermissionManifest* manifest = current;
        std::string id(reference);
        if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
            manifest = find_manifest(reference.substr(0, colon));
            id = reference.substr(colon + 1);
        }
        if (!manifest)
            return error("unknown permission " + std::string(reference));
        std::string full = manifest->name + ":" + id;
        // The manifest-qualified id is marked as visited for this capability, so a cycle of sets
        // ends and a repeated reference adds nothing twice.
        if (!visiting.insert(full).second)
            return success();
        // "default" always means the default set; after it a set is tried before a permission, so
        // a set and a permission sharing an id resolve to the set.
        if (id == "default")
            return add_members(manifest->default_set, *manifest, into, visiting);
        for (const auto& set : manifest->sets)
            if (set.id == id)
                return add_members(set.members, *manifest, into, visiting);
        for (const auto& permission : manifest->permissions)
            if (permission.id == id) {
                add_permission(permission, *manifest, into);
                return success();
            }
        return error("unknown permission " + full);
    }

private:
    Status add_members(const std::vector<std::string>& members, const PermissionManifest& manifest,
                       Resolved& into, std::set<std::string>& visiting) {
        // Stops at the first member that fails and passes its error up; the members after it are
        // not added.
        for (const auto& member : members)
            if (auto added = add(member, &manifest, into, visiting); !added)
                return added;
        return success();
    }

    static void add_permission(const Permission& permission, const PermissionManifest& manifest,
                               Resolved& into) {
        // Keys have the form "plugin:<plugin>|<command>", built from the manifest's plugin field,
        // not its name.
        auto key = [&](const std::string& command) {
            return "plugin:" + manifest.plugin + "|" + command;
        };
        for (const auto& command : permission.allow_commands)
            into.allowed.push_back(key(command));
        for (const auto& command : permission.deny_commands)
            into.denied.push_back(key(command));
        // A plugin's scope arrays are created only once a permission has scope entries; entries
        // from later permissions of the same plugin are appended in order.
        if (!permission.scope_allow.empty() || !permission.scope_deny.empty()) {
            auto& [allow, deny] =
                into.scopes.try_emplace(manifest.plugin, Json::array(), Json::array())
                    .first->second;
            for (const auto& entry : permission.scope_allow)
                allow.push_back(entry);
            for (const auto& entry : permission.scope_deny)
                deny.push_back(entry);
        }
    }

    const PermissionManifest* find_manifest(std::string_view name) const {
        for (const auto& manifest : manifests_)
            if (manifest.name == name)
                return &manifest;
        return nullptr;
    }

    // Borrowed; the vector must outlive the resolver, which resolve_capabilities ensures by moving
    // it only after the loop.
    const std::vector<PermissionManifest>& manifests_;
};

} // namespace

Result<AccessControl> resolve_capabilities(const std::vector<Capability>& capabilities,
                                           std::vector<PermissionManifest> manifests) {
    AccessControl access;
    PermissionResolver resolver(manifests);
    for (const auto& capability : capabilities) {
        Resolved resolved;
        // The visited set is per capability, so a permission named by two capabilities is added to
        // each of them.
        std::set<std::string> visiting;
        for (const auto& reference : capability.permissions)
            if (auto added = resolver.add(reference, nullptr, resolved, visiting); !added)
                return std::move(added).take_error();
        // Every command of the capability gets the same grant: its local flag and its window and
        // webview patterns.
        CommandGrant grant{capability.local, capability.windows, capability.webviews};
        for (const auto& command : resolved.allowed)
            access.allow(command, grant);
        for (const auto& command : resolved.denied)
            access.deny(command, grant);
        // Scopes are added per plugin as global scope, not tied to this capability's windows.
        for (auto& [plugin, scope] : resolved.scopes)
            access.add_global_scope(plugin, std::move(scope.first), std::move(scope.second));
    }
    access.set_manifests(std::move(manifests));
    return access;
}

} // namespace aerie
