/*
 * Binds a Unix stream socket and runs a thread that serves one client at a time, reading
 * newline-ended JSON requests and writing one answer line for each. Each request goes through
 * handle, which posts run_op to the main loop and blocks for up to 20 seconds on a promise that
 * the chosen operation fulfils. run_op sends each op to the window, tray, event or screen objects.
 * eval and snapshot finish later through GtkWindows::evaluate and snapshot, which keep their
 * callbacks on the heap until WebKit completes. The destructor writes to a wake pipe so the thread
 * leaves its poll, then joins it.
 */
#include "platform/gtk/test_hooks.h"

#include <gtk/gtk.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>

#include "base/format.h"
#include "base/json.h"
#include "platform/gtk/gtk_platform_impl.h"
#include "platform/gtk/window_entry.h"

namespace ovix::platform::gtk {

namespace {

// Kept on the view itself, one more than the count once counting has begun: nothing to free.
constexpr const char* kEndedLoads = "ovix-e2e-ended-loads";

// The view's top-frame loads that have ended (the engine reports a failed load as finished too),
// counted from the first time they are asked for.
std::uint64_t ended_loads(WebKitWebView* view) {
  // The stored value is the count plus one, so zero means counting has not begun. The first call
  // stores 1 and returns 0; after two finished loads the value is 3 and the call returns 2.
  auto stored = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(view), kEndedLoads));
  if (stored == 0) {
    stored = 1;
    g_object_set_data(G_OBJECT(view), kEndedLoads, GSIZE_TO_POINTER(stored));
    // The handler is connected only once per view, on the first ask, so loads that ended earlier
    // are not counted. The unary + turns the captureless lambda into a plain function pointer that
    // G_CALLBACK can cast.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* loading, WebKitLoadEvent event, gpointer) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       auto* object = G_OBJECT(loading);
                       const auto now = GPOINTER_TO_SIZE(g_object_get_data(object, kEndedLoads));
                       g_object_set_data(object, kEndedLoads, GSIZE_TO_POINTER(now + 1));
                     }),
                     nullptr);
  }
  return stored - 1;
}

}  // namespace

// Any file left at the path is unlinked before binding, because bind fails on a path that already
// exists.
TestHooks::TestHooks(GtkPlatform& platform, std::string socket_path)
    : platform_(platform), path_(std::move(socket_path)) {
  ::unlink(path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed struct keeps its last byte as the terminator; a path longer than sun_path is cut
  // short.
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  // On any of these failures no thread is started, so the destructor has nothing to wake or join.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 4) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "test hooks: cannot listen on %s\n", path_.c_str());
    return;
  }
  // The thread uses this object's descriptors, so the destructor must join it before they are
  // closed.
  thread_ = std::thread([this] { serve(); });
}

TestHooks::~TestHooks() {
  if (thread_.joinable()) {
    // The byte is never read, so the pipe stays readable and both polls in serve see the wake,
    // whether the thread is waiting for a client or reading one.
    const char b = 1;
    (void)!::write(wake_[1], &b, 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) ::close(listen_fd_);
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  ::unlink(path_.c_str());
}

void TestHooks::serve() {
  for (;;) {
    // Waits on the listening socket and the wake pipe together; when both are ready, the wake is
    // checked first and wins.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A failed poll, such as one cut short by a signal, is simply retried.
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string buffer;
    char chunk[4096];
    bool open = true;
    // Only one client is served at a time; the next accept happens only after this one closes,
    // fails or cannot be sent to.
    while (open) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents & POLLIN) {
        ::close(fd);
        return;
      }
      const auto n = ::recv(fd, chunk, sizeof chunk, 0);
      // Zero means the peer closed and a negative value means an error; both end this client.
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      // One recv may carry several requests or only part of one. Each whole line is answered in
      // order and the rest is kept: after "a\nb", "a" is answered and "b" waits for more bytes.
      for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
        const std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        // handle blocks this thread until the main thread answers or the wait times out.
        const std::string answer = handle(line) + "\n";
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
          open = false;
          break;
        }
      }
    }
    ::close(fd);
  }
}

void TestHooks::run_op(const json::Json& req, const AnswerText& answer_text, const Fail& answer_err) {
  // Serialises a Json value and passes its text to answer_text.
  const Answer answer_ok = [answer_text](const json::Json& value) { answer_text(json::dump(value)); };
  auto& windows = platform_.gtk_windows();
  const std::string op = req.value("op", "");
  const std::string label = req.value("label", "");
  if (op == "eval") {
    // The page's own JSON text goes back as it is: a parsed copy would reorder its keys, and the
    // tests check the order in which pages see them.
    windows.evaluate(label, req.value("js", "null"), [answer_text, answer_err](Result<std::string> r) {
      if (!r) return answer_err(r.error());
      // Text that does not parse as JSON is answered as null.
      answer_text(json::parse(*r) ? *r : std::string("null"));
    });
  } else if (op == "snapshot") {
    windows.snapshot(label, req.value("path", ""), [answer_ok, answer_err](Status st) {
      if (!st) return answer_err(st.error());
      answer_ok(true);
    });
  } else if (op == "windows") {
    json::Json list = json::Json::array();
    // Lists through the platform's generic window list; a window whose visibility or focus is
    // unknown is reported as false.
    for (const auto& l : platform_.windows().labels()) {
      list.push_back({{"label", l},
                      {"visible", platform_.windows().is_visible(l).value_or(false)},
                      {"focused", platform_.windows().is_focused(l).value_or(false)}});
    }
    answer_ok(list);
  } else if (op == "loads") {
    auto* e = windows.find(label);
    if (!e) return answer_err("no such window");
    // A load asked for and not yet begun counts as loading already.
    answer_ok({{"ended", ended_loads(e->view)}, {"loading", webkit_web_view_is_loading(e->view) != FALSE}});
  } else if (op == "close") {
    // The outcome of the close request is ignored, so true means only that it was asked for.
    if (!windows.find(label)) return answer_err("no such window");
    (void)platform_.windows().request(label, request::Close{});
    answer_ok(true);
  } else if (op == "tray") {
    platform_.gtk_tray().activate_menu_item(req.value("tray", "ovix-tray"), req.value("item", ""));
    answer_ok(true);
  } else if (op == "tray_shown") {
    answer_ok(platform_.gtk_tray().is_shown(req.value("tray", "ovix-tray")));
  } else if (op == "tray_menu_shown") {
    answer_ok(platform_.gtk_tray().menu_shown(req.value("tray", "ovix-tray")));
  } else if (op == "tray_click") {
    const auto b = req.value("button", "left");
    // Any button name other than "right" or "middle" means the left button.
    platform_.gtk_tray().click(req.value("tray", "ovix-tray"), b == "right"    ? MouseButton::Right
                                                               : b == "middle" ? MouseButton::Middle
                                                                               : MouseButton::Left);
    answer_ok(true);
  } else if (op == "emit") {
    // With no label the event goes to every window.
    auto st = label.empty() ? platform_.events().emit_to_all(req.value("event", ""), req.value("payload", "null"))
                            : platform_.events().emit_to(label, req.value("event", ""), req.value("payload", "null"));
    if (!st) return answer_err(st.error());
    answer_ok(true);
  } else if (op == "capture") {
    // Off the main thread, as a screenshot request captures: the rectangle's RGBA bytes go to the file.
    Monitor area;
    area.position = {req.value("x", 0), req.value("y", 0)};
    area.size = {req.value("width", 0u), req.value("height", 0u)};
    // The thread answers from off the main thread through copies of the answer functions, which
    // set the shared promise that handle is waiting on.
    std::thread([this, area, path = req.value("path", ""), answer_text, answer_err] {
      auto image = platform_.screen().capture_monitor(area);
      if (!image) return answer_err(image.error());
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(image->pixels.data()),
                static_cast<std::streamsize>(image->pixels.size()));
      if (!out) return answer_err("the capture could not be written");
      // The answer gives only the image's size; its bytes are in the file.
      answer_text(ovix::format(R"({{"width":{},"height":{}}})", image->width, image->height));
    }).detach();
  } else {
    answer_err("unknown op");
  }
}

std::string TestHooks::handle(const std::string& line) {
  auto parsed = json::parse(line);
  // A request that is not a JSON object is answered here, without going through the main loop.
  if (!parsed || !parsed->is_object()) return R"({"ok":false,"error":"bad request"})";
  // The promise is shared with the callbacks so that it outlives handle when the wait gives up; a
  // later answer then fills a promise that nobody reads.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  AnswerText answer_text = [promise](const std::string& value) {
    promise->set_value(R"({"ok":true,"value":)" + value + "}");
  };
  Fail answer_err = [promise](const std::string& e) {
    promise->set_value(R"({"ok":false,"error":)" + json::quote(e) + "}");
  };
  // run_op runs on the main loop, and an exception it throws becomes an error answer.
  auto posted = platform_.loop().post([this, req = std::move(parsed).value(), answer_text, answer_err] {
    try {
      run_op(req, answer_text, answer_err);
    } catch (const std::exception& e) {
      answer_err(e.what());
    }
  });
  if (!posted) return R"({"ok":false,"error":"the loop has shut down"})";
  // After 20 seconds with no answer the client gets an error and this thread moves on to the next
  // request.
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    return R"({"ok":false,"error":"no answer from the main thread"})";
  }
  return future.get();
}

// ---- the windows' test hooks ----

void GtkWindows::evaluate(const std::string& label, const std::string& script,
                          std::function<void(Result<std::string>)> done) {
  auto* e = find(label);
  if (!e) {
    done(fail(ovix::format("window not found: {}", label)));
    return;
  }
  // The callback moves to the heap because the C completion can carry only a pointer; it is
  // deleted after it has been called once.
  auto* holder = new std::function<void(Result<std::string>)>(std::move(done));
  // The script is evaluated as an expression and its value turned into JSON text, so "1+1" yields
  // "2". A value that JSON.stringify cannot express, such as undefined, yields no string.
  const std::string wrapped = "JSON.stringify((() => { return (" + script + "); })())";
  webkit_web_view_evaluate_javascript(
      e->view, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* cb = static_cast<std::function<void(Result<std::string>)>*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          (*cb)(fail(error ? error->message : "script failed"));
          if (error) g_error_free(error);
        } else {
          // A result that is not a string, such as the undefined above, is answered as "null".
          char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
          (*cb)(std::string(text ? text : "null"));
          g_free(text);
          g_object_unref(value);
        }
        delete cb;
      },
      holder);
}

void GtkWindows::snapshot(const std::string& label, const std::filesystem::path& png,
                          std::function<void(Status)> done) {
  auto* e = find(label);
  if (!e) {
    done(fail(ovix::format("window not found: {}", label)));
    return;
  }
  struct Pending {
    std::filesystem::path png;
    std::function<void(Status)> done;
  };
  // The path and callback stay on the heap until the snapshot completes, and are deleted after the
  // answer is given.
  auto* pending = new Pending{png, std::move(done)};
  // Only the visible region of the page is captured.
  webkit_web_view_get_snapshot(
      e->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          p->done(fail(error ? error->message : "no snapshot"));
          if (error) g_error_free(error);
        } else {
          // The surface is released whatever the write returns, and failure is reported as one
          // message.
          const auto status = cairo_surface_write_to_png(surface, p->png.c_str());
          cairo_surface_destroy(surface);
          p->done(status == CAIRO_STATUS_SUCCESS ? ok_status() : Status(fail("cannot write the PNG")));
        }
        delete p;
      },
      pending);
}

}  // namespace ovix::platform::gtk
