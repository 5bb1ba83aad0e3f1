#pragma once
// Command permission identifiers and permission manifests.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ovix {

// The name of the program's own permission manifest.
inline constexpr std::string_view APP_ACL_MANIFEST = "__app-acl__";

// One permission: allows or denies exactly the commands it lists. Description, scopes, platforms
// and version are absent in every permission of this program, so they are not carried.
struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;

  friend bool operator==(const Permission&, const Permission&) = default;
};

struct PermissionManifest {
  std::string name;
  // What a page sends for a command of this manifest is this prefix and the command name: ""
  // for the program's own commands, "plugin:window|" for the window module's.
  std::string command_key_prefix;
  std::optional<std::string> default_permission_set;           // none in every manifest of this program
  std::map<std::string, Permission, std::less<>> permissions;  // ordered by identifier, byte-wise

  const Permission* find(std::string_view identifier) const;
};

// Manifests by name, ordered by name.
using PermissionManifests = std::map<std::string, PermissionManifest, std::less<>>;

// "allow-" / "deny-" followed by the command name with every "_" written as "-".
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

// The program's own manifest "__app-acl__": an allow and a deny permission for each of the 32
// own commands (64 in all).
PermissionManifest build_app_acl_manifest();

// The window shell's event and window modules ("core:event", "core:window"): one allow and one
// deny permission per module command, identifiers formed by the same rule. Capabilities name these
// as "core:window:allow-close".
PermissionManifest build_core_event_manifest();
PermissionManifest build_core_window_manifest();

// Every manifest the permission authority carries: the program's own first, then the shell's.
PermissionManifests build_permission_manifests();

struct ResolvedPermission {
  const PermissionManifest* manifest;
  const Permission* permission;
};

// Resolves a capability's permission reference: a bare identifier ("allow-boot-connect") names a
// permission of "__app-acl__"; "<manifest>:<identifier>" ("core:window:allow-close") one of the
// named manifest (the manifest name is everything before the last ':'). A reference that names a
// missing manifest or identifier is an error.
Result<ResolvedPermission> resolve_permission(const PermissionManifests& manifests, std::string_view reference);

}  // namespace ovix
