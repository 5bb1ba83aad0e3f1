/*
 * Reads remembered window geometry from a JSON file once at construction, hands it out and takes
 * updates per label under a mutex, and writes the whole map back on save. Denied labels are
 * neither loaded nor recorded. `record` marks the map dirty only on a real change, and `save`
 * writes only while dirty, through a temporary file renamed over the original.
 */
#include "platform/gtk/window_state.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

#include "base/format.h"
#include "base/json.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

WindowState::WindowState(fs::path file, std::set<std::string> denied)
    : file_(std::move(file)), denied_(std::move(denied)) {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  if (!parsed || !parsed->is_object()) return;
  for (const auto& [label, value] : parsed->items()) {
    if (!value.is_object() || denied_.count(label)) continue;
    const auto number = [&](const char* key) -> std::optional<int> {
      auto it = value.find(key);
      if (it == value.end() || !it->is_number_integer()) return std::nullopt;
      const auto v = it->get<long long>();
      // An out-of-range value, say 200000, yields no number, so the whole entry is dropped below.
      if (v < -100000 || v > 100000) return std::nullopt;
      return static_cast<int>(v);
    };
    auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
    // Positions may be negative, but a zero or negative width or height discards the entry.
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0) continue;
    SavedGeometry g{*x, *y, *w, *h, false};
    if (auto it = value.find("maximized"); it != value.end() && it->is_boolean()) g.maximized = it->get<bool>();
    saved_[label] = g;
  }
}

std::optional<SavedGeometry> WindowState::restore(const std::string& label) const {
  std::lock_guard lock(mutex_);
  if (auto it = saved_.find(label); it != saved_.end()) return it->second;
  return std::nullopt;
}

void WindowState::record(const std::string& label, const SavedGeometry& geometry) {
  // Denied labels never enter `saved_`, so `save` never writes them.
  if (denied_.count(label)) return;
  std::lock_guard lock(mutex_);
  auto& slot = saved_[label];
  // An unchanged geometry leaves `dirty_` as it was, so a save after it writes nothing.
  if (slot == geometry) return;
  slot = geometry;
  dirty_ = true;
}

Status WindowState::save() {
  json::Json out = json::Json::object();
  {
    std::lock_guard lock(mutex_);
    if (!dirty_) return ok_status();
    for (const auto& [label, g] : saved_) {
      out[label] = {{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}, {"maximized", g.maximized}};
    }
    dirty_ = false;
  }
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  // The process id keeps the temporary names of two processes sharing the file apart; the rename
  // then swaps the whole file in one step.
  const fs::path temp = file_.string() + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << out.dump(2);
    if (!f) return fail(ovix::format("cannot write {}", temp.string()));
  }
  fs::rename(temp, file_, ec);
  if (ec) return fail(ovix::format("cannot replace {}: {}", file_.string(), ec.message()));
  return ok_status();
}

}  // namespace ovix::platform::gtk
