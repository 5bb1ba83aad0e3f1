#pragma once
// Test builds only (OVIX_E2E_HOOKS): a control socket for the end-to-end tests. One JSON request
// per line, one JSON answer per line. Requests: {"op":"eval","label","js"} runs script in a
// window's page world and answers its JSON value, keys in the page's order;
// {"op":"snapshot","label","path"} writes a PNG of the page; {"op":"windows"} lists windows;
// {"op":"close","label"} closes a window as the user would; {"op":"tray","item"} picks a tray menu
// item; {"op":"tray_click","button"} clicks the icon; {"op":"emit","label","event","payload"}
// sends an event to pages; {"op":"capture","x","y","width","height","path"} captures that
// rectangle of the screen as a monitor and writes its RGBA bytes; {"op":"loads","label"} answers
// {"ended","loading"}: how many of the window's top-frame loads have ended since it was first
// asked, and whether one is under way.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/json.h"

namespace ovix::platform::gtk {

class GtkPlatform;

class TestHooks {
 public:
  TestHooks(GtkPlatform& platform, std::string socket_path);
  ~TestHooks();

 private:
  using Answer = std::function<void(const json::Json&)>;
  using AnswerText = std::function<void(const std::string&)>;  // the value as JSON text
  using Fail = std::function<void(const std::string&)>;

  void serve();
  std::string handle(const std::string& line);
  // Main thread: one request, answered exactly once through `answer_text` or `answer_err`.
  void run_op(const json::Json& req, const AnswerText& answer_text, const Fail& answer_err);

  GtkPlatform& platform_;
  std::string path_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace ovix::platform::gtk
