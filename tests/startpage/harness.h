#pragma once
// A small WebKitGTK 4.1 harness for the start page: its own Xvfb, the "ovix-app" scheme served by
// the program's asset server, a user script with a fake command object and a recorder, and
// scenario drivers run as async functions in the page.
#include <nlohmann/json.hpp>

#include <string>

namespace ovix::startpage {

struct PageOptions {
  nlohmann::json config;             // recorder config: {"ipc": bool, "desktop": {...}?, "replies": {...}}
  std::string path = "/index.html";  // path and query under ovix-app://localhost
  bool reduced_motion = false;       // GTK "gtk-enable-animations" off
  bool dark = false;                 // GTK "gtk-application-prefer-dark-theme" on
};

// Starts Xvfb and GTK once per process. Returns an error text, or empty on success.
std::string ensure_display();

class Page {
 public:
  explicit Page(const PageOptions& options);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Whether the page finished loading; the error text otherwise.
  const std::string& load_error() const { return load_error_; }

  // Runs `scenario` as the body of an async function in the page's world and returns the JSON that
  // its returned text holds. Fails the current test on a JS error or a time-out.
  nlohmann::json run(const std::string& scenario, int timeout_ms = 90000);

  // Saves a PNG snapshot of the view (for looking at the page).
  void snapshot(const std::string& png_path);

 private:
  struct Impl;
  Impl* impl_;
  std::string load_error_;
};

// Nonces of the HTML responses the asset server gave in this process, in order.
const std::vector<std::string>& served_nonces();

}  // namespace ovix::startpage
