/*
 * Maps a page's capture-device request to permission kinds and grants it only when the program's
 * handler allows each kind in turn.
 */
#include "platform/webview.h"

namespace ovix::platform {

std::vector<PermissionKind> media_permission_kinds(bool audio, bool video) {
  std::vector<PermissionKind> kinds;
  if (video) kinds.push_back(PermissionKind::Camera);
  if (audio) kinds.push_back(PermissionKind::Microphone);
  return kinds;
}

bool permission_granted(const PermissionHandler& on_permission, const PageCaller& caller,
                        const std::vector<PermissionKind>& kinds) {
  // An empty list is refused, rather than granted because the loop below found nothing to refuse.
  if (!on_permission || kinds.empty()) return false;
  for (const auto kind : kinds) {
    if (kind == PermissionKind::Unknown || on_permission(caller, kind) != PermissionDecision::Allow) return false;
  }
  return true;
}

}  // namespace ovix::platform
