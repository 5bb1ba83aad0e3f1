#include "platform/gtk/shortcuts.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib defines Status as a macro, which would rewrite our own result type.
#undef Status

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/format.h"
#include "base/log.h"

namespace ovix::platform::gtk {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::optional<unsigned long> key_symbol(const std::string& name) {
  const std::string k = lower(name);
  if (k.size() == 1) {
    const char c = k[0];
    if (c >= 'a' && c <= 'z') return XK_a + static_cast<unsigned long>(c - 'a');
    if (c >= '0' && c <= '9') return XK_0 + static_cast<unsigned long>(c - '0');
  }
  if (k.size() >= 2 && k[0] == 'f') {
    const std::string digits = k.substr(1);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) && digits.size() <= 2) {
      const int n = std::stoi(digits);
      if (n >= 1 && n <= 24) return XK_F1 + static_cast<unsigned long>(n - 1);
    }
  }
  if (k.rfind("digit", 0) == 0 && k.size() == 6 && k[5] >= '0' && k[5] <= '9') return XK_0 + static_cast<unsigned long>(k[5] - '0');
  if (k.rfind("key", 0) == 0 && k.size() == 4 && k[3] >= 'a' && k[3] <= 'z') return XK_a + static_cast<unsigned long>(k[3] - 'a');
  static const std::map<std::string, unsigned long> named = {
      {"space", XK_space},         {"escape", XK_Escape},       {"esc", XK_Escape},
      {"enter", XK_Return},        {"return", XK_Return},       {"tab", XK_Tab},
      {"backspace", XK_BackSpace}, {"delete", XK_Delete},       {"del", XK_Delete},
      {"insert", XK_Insert},       {"home", XK_Home},           {"end", XK_End},
      {"pageup", XK_Page_Up},      {"pagedown", XK_Page_Down},  {"up", XK_Up},
      {"down", XK_Down},           {"left", XK_Left},           {"right", XK_Right},
      {"arrowup", XK_Up},          {"arrowdown", XK_Down},      {"arrowleft", XK_Left},
      {"arrowright", XK_Right},    {"plus", XK_plus},           {"minus", XK_minus},
      {"comma", XK_comma},         {"period", XK_period},       {"slash", XK_slash},
      {"backslash", XK_backslash}, {"semicolon", XK_semicolon}, {"quote", XK_apostrophe},
      {"backquote", XK_grave},     {"bracketleft", XK_bracketleft}, {"bracketright", XK_bracketright},
      {"equal", XK_equal},         {"printscreen", XK_Print},   {"pause", XK_Pause},
      {",", XK_comma},             {".", XK_period},            {"/", XK_slash},
      {";", XK_semicolon},         {"'", XK_apostrophe},        {"`", XK_grave},
      {"[", XK_bracketleft},       {"]", XK_bracketright},      {"=", XK_equal},
      {"-", XK_minus},             {"\\", XK_backslash},      {"+", XK_plus},
  };
  if (auto it = named.find(k); it != named.end()) return it->second;
  return std::nullopt;
}

// The modifier bits XGrabKey takes; NumLock and CapsLock are grabbed in every combination so the
// shortcut works whatever their state.
unsigned x_modifiers(std::uint8_t m) {
  unsigned out = 0;
  if (m & Accelerator::Shift) out |= ShiftMask;
  if (m & Accelerator::Control) out |= ControlMask;
  if (m & Accelerator::Alt) out |= Mod1Mask;
  if (m & Accelerator::Super) out |= Mod4Mask;
  return out;
}
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

Display* xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

}  // namespace

Result<Accelerator> parse_accelerator(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return fail("empty accelerator");
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    // A "+" that is the last character is the key itself ("Ctrl++").
    if (i == t.size() || (t[i] == '+' && i != start)) {
      parts.push_back(trim(t.substr(start, i - start)));
      start = i + 1;
    }
  }
  Accelerator acc;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    if (m == "shift") acc.modifiers |= Accelerator::Shift;
    else if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol" || m == "cmdorcontrol" ||
             m == "commandorctrl")
      acc.modifiers |= Accelerator::Control;
    else if (m == "alt" || m == "option") acc.modifiers |= Accelerator::Alt;
    else if (m == "super" || m == "meta" || m == "cmd" || m == "command") acc.modifiers |= Accelerator::Super;
    else return fail(ovix::format("unknown modifier `{}` in `{}`", parts[i], text));
  }
  auto key = key_symbol(parts.back());
  if (!key) return fail(ovix::format("unknown key `{}` in `{}`", parts.back(), text));
  acc.keysym = *key;
  return acc;
}

struct X11Shortcuts::Grab {
  std::string text;
  Accelerator accelerator;
  unsigned keycode = 0;
  unsigned modifiers = 0;
  ShortcutHandler handler;
  std::atomic<bool> down{false};
};

X11Shortcuts::X11Shortcuts() = default;

X11Shortcuts::~X11Shortcuts() { stop(); }

void X11Shortcuts::stop() { stopping_->store(true); }

int X11Shortcuts::filter_cb(void* xevent, void*, void* self) {
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type == KeyPress) static_cast<X11Shortcuts*>(self)->on_key_press(ev->xkey.keycode, ev->xkey.state);
  return GDK_FILTER_CONTINUE;
}

void X11Shortcuts::on_key_press(unsigned keycode, unsigned state) {
  std::shared_ptr<Grab> grab;
  {
    std::lock_guard lock(mutex_);
    for (auto& [acc, g] : grabs_) {
      if (g->keycode == keycode && g->modifiers == (state & kRelevant)) grab = g;
    }
  }
  if (!grab || stopping_->load()) return;
  // Auto-repeat sends more presses while the key is held: one press until the release.
  if (grab->down.exchange(true)) return;
  if (grab->handler) grab->handler(ShortcutState::Pressed);
  const char* name = DisplayString(xdisplay());
  std::thread([grab, display_name = std::string(name ? name : ""), stopping = stopping_] {
    Display* dpy = XOpenDisplay(display_name.c_str());
    if (!dpy) {
      grab->down.store(false);
      if (grab->handler) grab->handler(ShortcutState::Released);
      return;
    }
    for (;;) {
      char keys[32];
      XQueryKeymap(dpy, keys);
      const bool held = (keys[grab->keycode / 8] & (1 << (grab->keycode % 8))) != 0;
      if (!held || stopping->load()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    XCloseDisplay(dpy);
    grab->down.store(false);
    if (!stopping->load() && grab->handler) grab->handler(ShortcutState::Released);
  }).detach();
}

Status X11Shortcuts::register_shortcut(const std::string& text, ShortcutHandler handler) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return fail(parsed.error());
  Display* dpy = xdisplay();
  if (!dpy) return fail("no X display");
  {
    std::lock_guard lock(mutex_);
    if (grabs_.count(*parsed)) return fail(ovix::format("{} is already registered", text));
  }
  const KeyCode keycode = XKeysymToKeycode(dpy, parsed->keysym);
  if (keycode == 0) return fail(ovix::format("no key on this keyboard gives `{}`", text));
  auto grab = std::make_shared<Grab>();
  grab->text = text;
  grab->accelerator = *parsed;
  grab->keycode = keycode;
  grab->modifiers = x_modifiers(parsed->modifiers);
  grab->handler = std::move(handler);
  const Window root = DefaultRootWindow(dpy);
  GdkDisplay* display = gdk_display_get_default();
  // Another client's grab fails with BadAccess, reported asynchronously: trap and sync.
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : kLockVariants) {
    XGrabKey(dpy, keycode, grab->modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(dpy, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned variant : kLockVariants) XUngrabKey(dpy, keycode, grab->modifiers | variant, root);
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    return fail(ovix::format("{} is held by another application", text));
  }
  if (!filter_installed_) {
    gdk_window_add_filter(gdk_get_default_root_window(), reinterpret_cast<GdkFilterFunc>(&X11Shortcuts::filter_cb), this);
    filter_installed_ = true;
  }
  std::lock_guard lock(mutex_);
  grabs_[*parsed] = std::move(grab);
  return ok_status();
}

Status X11Shortcuts::unregister_shortcut(const std::string& text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return fail(parsed.error());
  std::shared_ptr<Grab> grab;
  {
    std::lock_guard lock(mutex_);
    auto it = grabs_.find(*parsed);
    if (it == grabs_.end()) return fail(ovix::format("{} is not registered", text));
    grab = it->second;
    grabs_.erase(it);
  }
  if (Display* dpy = xdisplay()) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    for (unsigned variant : kLockVariants) {
      XUngrabKey(dpy, grab->keycode, grab->modifiers | variant, DefaultRootWindow(dpy));
    }
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  return ok_status();
}

bool X11Shortcuts::is_registered(const std::string& text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return false;
  std::lock_guard lock(mutex_);
  return grabs_.count(*parsed) > 0;
}

}  // namespace ovix::platform::gtk
