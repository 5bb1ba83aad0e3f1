/*
 * Turns a facility kind into a fixed text name; each listed case returns its own name, and
 * anything else falls back to "unknown".
 */
#include "platform/platform.h"

namespace ovix::platform {

const char* facility_name(Facility f) {
  switch (f) {
    case Facility::SingleInstance: return "single-instance";
    case Facility::DeepLink: return "deep-link";
    case Facility::Opener: return "opener";
    case Facility::Notifications: return "notification";
    case Facility::Clipboard: return "clipboard-manager";
    case Facility::Dialogs: return "dialog";
    case Facility::OsInfo: return "os";
    case Facility::Process: return "process";
    case Facility::Positioner: return "positioner";
    case Facility::Store: return "store";
    case Facility::Autostart: return "autostart";
    case Facility::GlobalShortcuts: return "global-shortcut";
    case Facility::WindowState: return "window-state";
    case Facility::Log: return "log";
  }
  // Reached only when no case matches, for example with an integer cast to the enum.
  return "unknown";
}

}  // namespace ovix::platform
