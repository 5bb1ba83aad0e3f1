#pragma once
// What a window's webview reports and asks, as plain values and handler types.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace ovix::platform {

// The page a window opens: one of the program's built-in pages (an asset path under the local
// page origin) or a remote URL.
struct PageLocation {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string target;  // the asset path ("index.html") or the full URL

  static PageLocation local(std::string path) { return {Kind::Local, std::move(path)}; }
  static PageLocation remote(std::string url) { return {Kind::Remote, std::move(url)}; }
  friend bool operator==(const PageLocation&, const PageLocation&) = default;
};

// Started: a new document has replaced the old one (a load refused or cut short before that
// reports nothing). Failed: the window's own page could not be loaded and the window is left
// without a page of its own (a page giving the reason and a way to try again stands in; its load
// is reported as neither Started nor Finished); a load that fails while the window keeps the page it had is no failure.
// Finished: the new document has loaded.
enum class PageLoadEvent { Started, Failed, Finished };

struct NewWindowFeatures {
  std::optional<double> width, height, x, y;
};

enum class NewWindowResponse { Allow, Deny };

// A download's two reports: about to start, and ended.
struct DownloadRequested {
  std::string url;
  std::filesystem::path destination;  // what the webview proposes; a handler may change it
};
struct DownloadFinished {
  std::string url;
  std::optional<std::filesystem::path> path;
  bool success = false;
};

// Browser permission kinds a page can ask for.
enum class PermissionKind {
  Unknown,
  Microphone,
  Camera,
  Geolocation,
  Notifications,
  OtherSensors,
  ClipboardRead,
  MultipleAutomaticDownloads,
  FileReadWrite,
  Autoplay,
  LocalFonts,
  MidiSystemExclusiveMessages,
  WindowManagement,
};

enum class PermissionDecision { Allow, Deny };

// Who is asking, as the platform knows it (never as the page claims it).
struct PageCaller {
  std::string window_label;
  std::string origin;  // serialised origin of the top-level page, e.g. "https://ovix.app" or "ovix-app://localhost"
};

// true lets the webview load the URL.
using NavigationHandler = std::function<bool(const std::string& url)>;
using NewWindowHandler = std::function<NewWindowResponse(const std::string& url, const NewWindowFeatures&)>;
using PageLoadHandler = std::function<void(const std::string& label, const std::string& url, PageLoadEvent)>;
using TitleChangedHandler = std::function<void(const std::string& label, const std::string& title)>;
// Returns whether the download may go ahead.
using DownloadRequestedHandler = std::function<bool(const std::string& label, DownloadRequested&)>;
using DownloadFinishedHandler = std::function<void(const std::string& label, const DownloadFinished&)>;
using PermissionHandler = std::function<PermissionDecision(const PageCaller&, PermissionKind)>;

// The kinds a page's request for capture devices needs: the camera for video, the microphone for
// audio, both for both (camera first); none when it asks for neither.
std::vector<PermissionKind> media_permission_kinds(bool audio, bool video);

// The gate of every backend for one permission request of the engine that needs each of `kinds`:
// allowed only when the program allows every one, asked in order until one is refused. A request
// that needs nothing known, or a window without a handler, is refused.
bool permission_granted(const PermissionHandler& on_permission, const PageCaller& caller,
                        const std::vector<PermissionKind>& kinds);

}  // namespace ovix::platform
