#include "core/prefs.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <variant>

#include "base/format.h"
#include "base/log.h"
#include "base/text.h"

namespace ovix::core {
namespace {

using FlagField = bool DesktopPrefs::*;
using TextField = std::string DesktopPrefs::*;

struct Field {
  std::string_view key;
  std::variant<FlagField, TextField> member;
};

// Declaration order: the order of the JSON text and of the array form.
constexpr Field kFields[] = {
    {"launchAtLogin", &DesktopPrefs::launch_at_login},
    {"minimizeToTray", &DesktopPrefs::minimize_to_tray},
    {"nativeNotifications", &DesktopPrefs::native_notifications},
    {"autoCheckUpdates", &DesktopPrefs::auto_check_updates},
    {"notchEnabled", &DesktopPrefs::notch_enabled},
    {"notchShortcut", &DesktopPrefs::notch_shortcut},
    {"notchVoiceShortcut", &DesktopPrefs::notch_voice_shortcut},
    {"notchVoiceSend", &DesktopPrefs::notch_voice_send},
    {"notchSounds", &DesktopPrefs::notch_sounds},
    {"notchCaptureGlow", &DesktopPrefs::notch_capture_glow},
    {"notchCaptureShortcut", &DesktopPrefs::notch_capture_shortcut},
    {"notchOpenOnHover", &DesktopPrefs::notch_open_on_hover},
    {"notchHoverDelay", &DesktopPrefs::notch_hover_delay},
    {"notchDisplay", &DesktopPrefs::notch_display},
    {"notchResting", &DesktopPrefs::notch_resting},
    {"notchWidth", &DesktopPrefs::notch_width},
    {"notchAnswerHeight", &DesktopPrefs::notch_answer_height},
    {"notchDefaultMode", &DesktopPrefs::notch_default_mode},
    {"notchShowJobs", &DesktopPrefs::notch_show_jobs},
    {"notchHideInFullscreen", &DesktopPrefs::notch_hide_in_fullscreen},
    {"notchHideFromCapture", &DesktopPrefs::notch_hide_from_capture},
};

// Converts to whatever a member wants, so that `T{AnyMember{}, ...}` compiles exactly while there
// are no more initializers than `T` has members. Only ever named in unevaluated checks.
struct AnyMember {
  template <class T>
  operator T() const;  // NOLINT: implicit by design
};

template <class Aggregate, class... Initializers>
constexpr std::size_t member_count() {
  if constexpr (requires { Aggregate{Initializers{}..., AnyMember{}}; }) {
    return member_count<Aggregate, Initializers..., AnyMember>();
  } else {
    return sizeof...(Initializers);
  }
}

constexpr bool rows_are_distinct() {
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    if (std::visit([](auto member) { return member == nullptr; }, kFields[i].member)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kFields[i].key == kFields[j].key || kFields[i].member == kFields[j].member) return false;
    }
  }
  return true;
}

// A member without a row would be neither written nor read, and would be lost at every save.
static_assert(std::size(kFields) == member_count<DesktopPrefs>(), "one row for each member of DesktopPrefs");
static_assert(rows_are_distinct(), "each row names a member and a key of its own");

Status read_field(DesktopPrefs& prefs, const Field& field, const json::Json& value) {
  if (auto* flag = std::get_if<FlagField>(&field.member)) {
    auto v = json::read_bool(value);
    if (!v) return fail(v.error());
    prefs.*(*flag) = *v;
  } else {
    auto v = json::read_string(value);
    if (!v) return fail(v.error());
    prefs.*std::get<TextField>(field.member) = std::move(v).value();
  }
  return ok_status();
}

const Field* field_by_key(std::string_view key) {
  for (const auto& f : kFields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

}  // namespace

DesktopPrefs default_desktop_prefs() { return DesktopPrefs{}; }

DesktopPrefs clone_desktop_prefs(const DesktopPrefs& prefs) { return prefs; }

std::string desktop_prefs_to_json(const DesktopPrefs& prefs) {
  std::string out = "{";
  bool first = true;
  for (const auto& f : kFields) {
    if (!first) out += ',';
    first = false;
    out += json::quote(f.key);
    out += ':';
    if (auto* flag = std::get_if<FlagField>(&f.member)) {
      out += prefs.*(*flag) ? "true" : "false";
    } else {
      out += json::quote(prefs.*std::get<TextField>(f.member));
    }
  }
  out += '}';
  return out;
}

json::Json desktop_prefs_to_value(const DesktopPrefs& prefs) {
  json::Json out = json::Json::object();
  for (const auto& f : kFields) {
    if (auto* flag = std::get_if<FlagField>(&f.member)) {
      out[std::string(f.key)] = prefs.*(*flag);
    } else {
      out[std::string(f.key)] = prefs.*std::get<TextField>(f.member);
    }
  }
  return out;
}

Result<DesktopPrefs> read_stored_desktop_prefs(const json::Json& value) {
  DesktopPrefs prefs = default_desktop_prefs();
  if (value.is_object()) {
    // The object's keys come in byte-wise order, so the first error reported is that of the
    // smallest key, whatever the order in the text.
    for (const auto& [key, v] : value.items()) {
      const Field* f = field_by_key(key);
      if (!f) continue;
      if (auto st = read_field(prefs, *f, v); !st) return fail(st.error());
    }
    return prefs;
  }
  if (value.is_array()) {
    // Read in order, as the record's fields come: an element that fails is reported before an
    // array found too long at its end.
    const std::size_t read = std::min(value.size(), std::size(kFields));
    for (std::size_t i = 0; i < read; ++i) {
      if (auto st = read_field(prefs, kFields[i], value[i]); !st) return fail(st.error());
    }
    if (value.size() > std::size(kFields)) return fail(json::invalid_length(value.size(), "fewer elements in array"));
    return prefs;
  }
  return fail(json::invalid_type(value, "struct DesktopPrefs"));
}

DesktopPrefs load_desktop_prefs(platform::Platform& platform) {
  auto store = platform.stores().open(kPrefsStoreName);
  if (!store) {
    log_warning(log_target::lib, ovix::format("preferences unavailable ({}); the defaults are used", store.error()));
    return default_desktop_prefs();
  }
  const auto& file = (*store)->path();
  // The user's settings may be behind a passing error or a field of a wrong type: the file stays as
  // it is, and a save keeps it aside first. The reasons quote the file, so they are shortened.
  const auto keep = [&](const std::string& why) {
    log_warning(log_target::lib,
                ovix::format("preferences file {} could not be read ({}); the defaults are used and the file is "
                             "kept as it is, or as {}.unreadable-<time> once a preference is saved",
                             file.string(), echo_outside_text(why), file.filename().string()));
    return default_desktop_prefs();
  };
  if (auto unreadable = (*store)->read_error()) return keep(*unreadable);
  auto stored = (*store)->get(kPrefsKey);
  if (!stored) return default_desktop_prefs();
  auto prefs = read_stored_desktop_prefs(*stored);
  if (!prefs) {
    (*store)->treat_as_unreadable(prefs.error());
    return keep(prefs.error());
  }
  return std::move(prefs).value();
}

}  // namespace ovix::core
