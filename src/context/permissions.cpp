/*
 * Builds the three permission manifests (the program's own commands, the shell's event module and
 * its window module), each holding one allow and one deny permission per command with identifiers
 * formed from the command name, and resolves a capability's permission reference against them.
 * build_permission_manifests gathers them into one map keyed by manifest name. resolve_permission
 * returns pointers into that map, so they point into the map it was given.
 */
#include "context/permissions.h"

#include <array>

#include "base/format.h"
#include "context/command_names.h"
#include "context/shell_commands.h"

namespace ovix {
namespace {

// Only "_" changes: "boot_connect" becomes "boot-connect"; every other byte is kept.
std::string dashed(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// For "set_theme": "allow-set-theme" allows exactly "set_theme" and "deny-set-theme" denies it;
// emplace keeps the first permission when an identifier repeats.
void add_pair(PermissionManifest& manifest, std::string_view command) {
  Permission allow{allow_permission_id(command), {std::string(command)}, {}};
  Permission deny{deny_permission_id(command), {}, {std::string(command)}};
  manifest.permissions.emplace(allow.identifier, std::move(allow));
  manifest.permissions.emplace(deny.identifier, std::move(deny));
}

// The commands of the shell's event module.
constexpr std::array<std::string_view, 4> EVENT_COMMANDS = {"emit", "emit_to", "listen", "unlisten"};

// The commands of the shell's window module (the granted ten among them; the rest exist so that
// a capability could name them, and no capability does).
constexpr std::array<std::string_view, 30> WINDOW_COMMANDS = {
    "center",
    "close",
    "destroy",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_decorated",
    "is_focused",
    "is_fullscreen",
    "is_maximized",
    "is_minimized",
    "is_visible",
    "maximize",
    "minimize",
    "outer_position",
    "outer_size",
    "scale_factor",
    "set_always_on_top",
    "set_focus",
    "set_fullscreen",
    "set_position",
    "set_size",
    "set_theme",
    "set_title",
    "show",
    "start_dragging",
    "title",
    "toggle_maximize",
    "unmaximize",
};

}  // namespace

const Permission* PermissionManifest::find(std::string_view identifier) const {
  const auto it = permissions.find(identifier);
  return it == permissions.end() ? nullptr : &it->second;
}

std::string allow_permission_id(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission_id(std::string_view command) { return "deny-" + dashed(command); }

PermissionManifest build_app_acl_manifest() {
  // The empty prefix means a page sends an own command by its bare name.
  PermissionManifest manifest{std::string(APP_ACL_MANIFEST), "", std::nullopt, {}};
  for (const std::string_view command : OWN_COMMAND_NAMES) add_pair(manifest, command);
  return manifest;
}

PermissionManifest build_core_event_manifest() {
  // The prefix is "plugin:event|", so "emit" is sent as "plugin:event|emit".
  PermissionManifest manifest{"core:event", shell_command_key(EVENT_MODULE, ""), std::nullopt, {}};
  for (const std::string_view command : EVENT_COMMANDS) add_pair(manifest, command);
  return manifest;
}

PermissionManifest build_core_window_manifest() {
  PermissionManifest manifest{"core:window", shell_command_key(WINDOW_MODULE, ""), std::nullopt, {}};
  for (const std::string_view command : WINDOW_COMMANDS) add_pair(manifest, command);
  return manifest;
}

PermissionManifests build_permission_manifests() {
  PermissionManifests manifests;
  // Each manifest is copied into m; its name is copied out before m is moved into the map.
  for (PermissionManifest m : {build_app_acl_manifest(), build_core_event_manifest(), build_core_window_manifest()}) {
    std::string name = m.name;
    manifests.emplace(std::move(name), std::move(m));
  }
  return manifests;
}

Result<ResolvedPermission> resolve_permission(const PermissionManifests& manifests, std::string_view reference) {
  std::string_view manifest_name = APP_ACL_MANIFEST;
  std::string_view identifier = reference;
  // The last colon splits: "core:window:allow-close" gives manifest "core:window" and identifier
  // "allow-close"; without a colon, "allow-boot-connect" stays in "__app-acl__".
  if (const auto colon = reference.rfind(':'); colon != std::string_view::npos) {
    manifest_name = reference.substr(0, colon);
    identifier = reference.substr(colon + 1);
  }
  const auto manifest = manifests.find(manifest_name);
  if (manifest == manifests.end()) {
    return Failure{format("permission `{}` names the unknown permission table `{}`", reference, manifest_name)};
  }
  const Permission* permission = manifest->second.find(identifier);
  if (permission == nullptr) {
    return Failure{format("permission `{}` not found in permission table `{}`", reference, manifest_name)};
  }
  // Both pointers refer into the given manifests map.
  return ResolvedPermission{&manifest->second, permission};
}

}  // namespace ovix
