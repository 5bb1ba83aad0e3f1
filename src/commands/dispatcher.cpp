/*
 * Maps every page command name to where its body runs and to an adapter that reads its arguments,
 * calls the command and sends its one reply through the responder. Lookup goes through a copy of
 * the table sorted by name length, plus an index of where each length starts, so a name is
 * compared only with names of the same length. Main-thread entries run their adapter at once with
 * no runtime in the `Call`. Task entries move the whole request into a task on the environment's
 * runtime, or else the application's, and their arguments are read there. A compile-time check
 * ties the table's order to the shared name lists.
 */
#include "commands/dispatcher.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/prefs.h"
#include "base/format.h"
#include "base/json.h"
#include "commands/arguments.h"
#include "commands/auth_commands.h"
#include "commands/call.h"
#include "commands/boot_connect.h"
#include "commands/general_commands.h"
#include "commands/prefs_commands.h"
#include "commands/system_commands.h"
#include "core/records.h"
#include "commands/updates.h"
#include "capture/screenshot.h"
#include "commands/window_commands.h"
#include "context/command_names.h"
#include "context/shell_commands.h"
#include "notch/commands.h"
#include "notch/panel.h"
#include "notch/placement.h"
#include "overlay/commands.h"
#include "shortcut/commands.h"

namespace ovix::commands {
namespace {

// ---- adapters, one per command, arguments read in the command's order ----

// For the commands that answer once the system's opener has: the reply end outlives the call.
StatusDone status_reply(const Call& call) {
  // The responder is captured by value because `Call` holds it only by reference, and this
  // callback runs after the opener answers, when the call is gone.
  return [responder = call.responder](const Status& done) {
    if (done) {
      responder.resolve_json("null");
    } else {
      responder.reject(done.error());
    }
  };
}

// Listed as a task entry, so `call.runtime` is set here; the probe options are the dispatch
// environment's, and the reply is sent from whatever thread `boot_connect` calls back on.
void run_boot_connect(const Call& call) {
  OVIX_READ_ARG(window, call.args.window());
  boot_connect(call.app, std::move(window).value(), *call.runtime, call.probe,
               [responder = call.responder](Result<core::BootConnectResult> result) {
                 // The cast makes both paths of this lambda return void.
                 if (!result) return (void)responder.reject(result.error());
                 responder.resolve_json(core::boot_connect_result_to_json(*result));
               });
}

void run_cancel_desktop_auth(const Call& call) {
  cancel_desktop_auth(call.app);
  call.reply_null();
}

// A task entry: the check runs inside the task, and this adapter replies before the task ends.
void run_check_for_update(const Call& call) {
  auto info = check_for_update(call.app);
  if (!info) return call.reject(info.error());
  call.reply_json(core::update_info_to_json(*info));
}

void run_complete_manual_desktop_auth(const Call& call) {
  OVIX_READ_ARG(code, call.args.text("code"));
  // The code goes on exactly as the argument reader produced it; any failure from the sign-in side
  // becomes the rejection text.
  auto completed = complete_manual_desktop_auth(call.app, *code);
  if (!completed) return call.reject(completed.error());
  call.reply_json(core::write_desktop_auth_callback(*completed));
}

void run_get_desktop_info(const Call& call) {
  OVIX_READ_ARG(window, call.args.window());
  // The caller's own window label goes into the description, so each window learns its own label.
  call.reply_json(core::desktop_info_to_json(get_desktop_info(call.app, *window)));
}

void run_get_desktop_prefs(const Call& call) {
  call.reply_json(core::desktop_prefs_to_json(get_desktop_prefs(call.app)));
}

// A task entry: the install runs in the task and its status becomes null or the failure text.
void run_install_update(const Call& call) { call.reply_status(install_update(call.app)); }

void run_notch_capture_escape(const Call& call) {
  OVIX_READ_ARG(capture, call.args.flag("capture"));
  shortcut::notch_capture_escape(call.app, *capture);
  call.reply_null();
}

void run_notch_capture_screenshot(const Call& call) {
  OVIX_READ_ARG(mode, call.args.optional_text("mode"));
  // The mode may be absent, and `call.runtime` is set because this is a task entry; the screenshot
  // is replied as raw JPEG bytes, not JSON.
  capture::notch_capture_screenshot(call.app, std::move(mode).value(), *call.runtime,
                                    [responder = call.responder](Result<std::vector<std::uint8_t>> jpeg) {
                                      if (!jpeg) return (void)responder.reject(jpeg.error());
                                      responder.resolve_bytes(std::move(jpeg).value());
                                    });
}

void run_notch_focus(const Call& call) {
  notch::notch_focus(call.app);
  call.reply_null();
}

void run_notch_get_geometry(const Call& call) {
  const auto geometry = notch::notch_get_geometry(call.app);
  // When no geometry is known, the reply is JSON null rather than a rejection.
  call.reply_json(geometry ? notch::rules::write_notch_geometry(*geometry) : "null");
}

void run_notch_open_in_app(const Call& call) {
  OVIX_READ_ARG(path, call.args.text("path"));
  call.reply_status(notch::notch_open_in_app(call.app, *path));
}

void run_notch_open_privacy_settings(const Call& call) {
  OVIX_READ_ARG(kind, call.args.text("kind"));
  call.reply_status(notch::notch_open_privacy_settings(call.app, *kind));
}

void run_notch_page_failed(const Call& call) {
  notch::notch_page_failed(call.app);
  call.reply_null();
}

void run_notch_page_ready(const Call& call) {
  notch::notch_page_ready(call.app);
  call.reply_null();
}

void run_notch_pause_shortcuts(const Call& call) {
  OVIX_READ_ARG(paused, call.args.flag("paused"));
  // Arguments are read in the command's order: a bad `paused` flag is rejected before the caller's
  // window is read.
  OVIX_READ_ARG(caller, call.args.window());
  call.reply_status(shortcut::notch_pause_shortcuts(call.app, *caller, *paused));
}

void run_notch_set_hit_rect(const Call& call) {
  // The record is read with the given reader, and a failure is rejected before the panel is
  // touched.
  OVIX_READ_ARG(rect, call.args.record("rect", core::read_hit_rect_value));
  notch::notch_set_hit_rect(call.app, *rect);
  call.reply_null();
}

void run_notch_set_open(const Call& call) {
  OVIX_READ_ARG(open, call.args.flag("open"));
  notch::notch_set_open(call.app, *open);
  call.reply_null();
}

void run_open_external_url(const Call& call) {
  OVIX_READ_ARG(url, call.args.text("url"));
  // The opener answers later, so the reply goes through `status_reply` rather than `reply_status`.
  open_external_url(call.app, *url, status_reply(call));
}

void run_open_logs_folder(const Call& call) { open_logs_folder(call.app, status_reply(call)); }

void run_open_new_window(const Call& call) {
  OVIX_READ_ARG(path, call.args.optional_text("path"));
  // The path may be absent; `new_window_path` then opens the root. The new window's label is
  // replied as a quoted JSON string.
  auto label = open_new_window(call.app, *path);
  if (!label) return call.reject(label.error());
  call.reply_json(json::quote(*label));
}

void run_overlay_cancel(const Call& call) {
  overlay::overlay_cancel(call.app);
  call.reply_null();
}

void run_overlay_finish_area(const Call& call) {
  OVIX_READ_ARG(area, call.args.record("area", core::read_area_fraction_value));
  overlay::overlay_finish_area(call.app, *area);
  call.reply_null();
}

void run_overlay_flash_done(const Call& call) {
  overlay::overlay_flash_done(call.app);
  call.reply_null();
}

void run_overlay_frozen_image(const Call& call) {
  auto image = overlay::overlay_frozen_image(call.app);
  if (!image) return call.reject(image.error());
  // The frozen image goes back as bytes, the same way as the screenshot reply.
  call.responder.resolve_bytes(std::move(image).value());
}

void run_reveal_in_folder(const Call& call) {
  OVIX_READ_ARG(path, call.args.text("path"));
  reveal_in_folder(call.app, *path, status_reply(call));
}

void run_send_native_notification(const Call& call) {
  OVIX_READ_ARG(input, call.args.record("input", core::read_native_notification_input_value));
  // `true` means the notification was handed to the system; `false` means notifications are off or
  // the title was empty, which is not a failure.
  send_native_notification(call.app, *input, [responder = call.responder](Result<bool> shown) {
    if (!shown) return (void)responder.reject(shown.error());
    responder.resolve_json(*shown ? "true" : "false");
  });
}

void run_set_badge_count(const Call& call) {
  // Any u32 is accepted here; `set_badge_count` applies the cap.
  OVIX_READ_ARG(count, call.args.u32("count"));
  set_badge_count(call.app, *count);
  call.reply_null();
}

void run_set_desktop_prefs(const Call& call) {
  OVIX_READ_ARG(prefs, call.args.record("prefs", core::read_stored_desktop_prefs));
  // The reply is the record as saved, which may differ from the request, for example a
  // launch-at-login flag left as the system has it.
  auto saved = set_desktop_prefs(call.app, std::move(prefs).value());
  if (!saved) return call.reject(saved.error());
  call.reply_json(core::desktop_prefs_to_json(*saved));
}

void run_set_window_theme(const Call& call) {
  OVIX_READ_ARG(theme, call.args.text("theme"));
  call.reply_status(set_window_theme(call.app, *theme));
}

void run_start_desktop_auth(const Call& call) {
  // Runs on the main thread, but replies only when `done` is called, after the browser's opener
  // has answered.
  start_desktop_auth(call.app, [responder = call.responder](Result<core::DesktopAuthStart> started) {
    if (!started) return (void)responder.reject(started.error());
    responder.resolve_json(core::desktop_auth_start_to_json(*started));
  });
}
void run_toggle_notch_window(const Call& call) {
  notch::toggle_notch_window(call.app);
  call.reply_null();
}

#undef OVIX_READ_ARG

// ---- the command table ----

struct Entry {
  // Compared byte for byte in `find_entry`; the order of the own and shell names is checked
  // against the shared lists below.
  std::string_view name;
  CommandRuns runs;
  Adapter adapter;
};

constexpr CommandRuns main_thread = CommandRuns::MainThread;
constexpr CommandRuns task = CommandRuns::Task;

// The program's own commands in byte order, as the shared list of their names, then the window
// shell's commands in byte order, as the list of those granted to pages.
constexpr std::array<Entry, OWN_COMMAND_NAMES.size() + GRANTED_SHELL_COMMANDS.size()> entries_by_name = {{
    {"boot_connect", task, run_boot_connect},
    {"cancel_desktop_auth", main_thread, run_cancel_desktop_auth},
    {"check_for_update", task, run_check_for_update},
    {"complete_manual_desktop_auth", main_thread, run_complete_manual_desktop_auth},
    {"get_desktop_info", main_thread, run_get_desktop_info},
    {"get_desktop_prefs", main_thread, run_get_desktop_prefs},
    {"install_update", task, run_install_update},
    {"notch_capture_escape", main_thread, run_notch_capture_escape},
    {"notch_capture_screenshot", task, run_notch_capture_screenshot},
    {"notch_focus", main_thread, run_notch_focus},
    {"notch_get_geometry", main_thread, run_notch_get_geometry},
    {"notch_open_in_app", main_thread, run_notch_open_in_app},
    {"notch_open_privacy_settings", main_thread, run_notch_open_privacy_settings},
    {"notch_page_failed", main_thread, run_notch_page_failed},
    {"notch_page_ready", main_thread, run_notch_page_ready},
    {"notch_pause_shortcuts", main_thread, run_notch_pause_shortcuts},
    {"notch_set_hit_rect", main_thread, run_notch_set_hit_rect},
    {"notch_set_open", main_thread, run_notch_set_open},
    {"open_external_url", main_thread, run_open_external_url},
    {"open_logs_folder", main_thread, run_open_logs_folder},
    {"open_new_window", main_thread, run_open_new_window},
    {"overlay_cancel", main_thread, run_overlay_cancel},
    {"overlay_finish_area", main_thread, run_overlay_finish_area},
    {"overlay_flash_done", main_thread, run_overlay_flash_done},
    {"overlay_frozen_image", main_thread, run_overlay_frozen_image},
    {"reveal_in_folder", main_thread, run_reveal_in_folder},
    {"send_native_notification", main_thread, run_send_native_notification},
    {"set_badge_count", main_thread, run_set_badge_count},
    {"set_desktop_prefs", main_thread, run_set_desktop_prefs},
    {"set_window_theme", main_thread, run_set_window_theme},
    {"start_desktop_auth", main_thread, run_start_desktop_auth},
    {"toggle_notch_window", main_thread, run_toggle_notch_window},
    {shell_command::EVENT_EMIT, main_thread, run_event_emit},
    {shell_command::EVENT_LISTEN, main_thread, run_event_listen},
    {shell_command::EVENT_UNLISTEN, main_thread, run_event_unlisten},
    {shell_command::WINDOW_CLOSE, main_thread, run_window_close},
    {shell_command::WINDOW_HIDE, main_thread, run_window_hide},
    {shell_command::WINDOW_IS_MAXIMIZED, main_thread, run_window_is_maximized},
    {shell_command::WINDOW_MINIMIZE, main_thread, run_window_minimize},
    {shell_command::WINDOW_SET_FOCUS, main_thread, run_window_set_focus},
    {shell_command::WINDOW_SET_THEME, main_thread, run_window_set_theme},
    {shell_command::WINDOW_SET_TITLE, main_thread, run_window_set_title},
    {shell_command::WINDOW_SHOW, main_thread, run_window_show},
    {shell_command::WINDOW_START_DRAGGING, main_thread, run_window_start_dragging},
    {shell_command::WINDOW_TOGGLE_MAXIMIZE, main_thread, run_window_toggle_maximize},
}};

// Compares position by position, so a missing, extra or misordered entry fails the build; the
// array's size is the sum of both list sizes, so the count has to match as well.
constexpr bool same_names_as_shared_lists() {
  for (std::size_t i = 0; i < OWN_COMMAND_NAMES.size(); ++i) {
    if (entries_by_name[i].name != OWN_COMMAND_NAMES[i]) return false;
  }
  for (std::size_t i = 0; i < GRANTED_SHELL_COMMANDS.size(); ++i) {
    if (entries_by_name[OWN_COMMAND_NAMES.size() + i].name != GRANTED_SHELL_COMMANDS[i]) return false;
  }
  return true;
}
static_assert(same_names_as_shared_lists(), "the table must hold exactly the commands pages can be granted");

// These bounds let `find_entry` reject a name before indexing `first_of_length`, which has slots
// only up to `longest_name + 1`.
constexpr std::size_t shortest_name =
    std::min_element(entries_by_name.begin(), entries_by_name.end(),
                     [](const auto& a, const auto& b) { return a.name.size() < b.name.size(); }) -> name.size();
constexpr std::size_t longest_name =
    std::max_element(entries_by_name.begin(), entries_by_name.end(),
                     [](const auto& a, const auto& b) { return a.name.size() < b.name.size(); }) -> name.size();

// Matching goes by length first and then compares only the names of that length.
constexpr auto entries_by_length = [] {
  // Sorted by length first and then by bytes, so every name of one length sits in one run.
  auto sorted = entries_by_name;
  std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  return sorted;
}();

// `first[L]` is the index of the first entry whose name is at least L bytes long, so names of
// exactly L bytes fill `[first[L], first[L + 1])`. If, say, the length-11 names sat at indices 3
// to 5, then `first[11]` would be 3 and `first[12]` would be 6. The final slot holds the table
// size. The table's indices fit in a byte.
constexpr auto first_of_length = [] {
  std::array<std::uint8_t, longest_name + 2> first{};
  std::size_t i = 0;
  for (std::size_t length = 0; length < first.size(); ++length) {
    while (i < entries_by_length.size() && entries_by_length[i].name.size() < length) ++i;
    first[length] = static_cast<std::uint8_t>(i);
  }
  return first;
}();

const Entry* find_entry(std::string_view name) {
  const std::size_t length = name.size();
  // A name of a length no command has fails here, and this guard also keeps `length + 1` inside
  // `first_of_length`.
  if (length < shortest_name || length > longest_name) return nullptr;
  for (std::size_t i = first_of_length[length]; i < first_of_length[length + 1]; ++i) {
    if (entries_by_length[i].name == name) return &entries_by_length[i];
  }
  return nullptr;
}

}  // namespace

// Uses the same lookup as `invoke_handler`, so both agree on which names exist.
std::optional<CommandRuns> command_runs(std::string_view name) {
  const Entry* entry = find_entry(name);
  if (!entry) return std::nullopt;
  return entry->runs;
}

bool invoke_handler(const core::App& app, platform::CommandRequest request, platform::Responder responder,
                    const DispatchEnvironment& environment) {
  const Entry* entry = find_entry(request.name);
  if (!entry) return false;
  // Where a command runs is fixed by its entry, so adapters that use `call.runtime` never get here
  // with a null runtime.
  if (entry->runs == CommandRuns::MainThread) {
    Call call{app, Arguments(request), responder, nullptr, environment.probe};
    entry->adapter(call);
    return true;
  }
  // The runtime comes into being with the first command that waits.
  std::shared_ptr<core::TaskRuntime> runtime = environment.runtime ? environment.runtime : app.tasks();
  if (!runtime) {
    // The program is going down: no new task may start.
    responder.reject(core::task_cancelled_text(0));
    return true;
  }
  core::TaskRuntime* on = runtime.get();
  // The whole request moves into the task; its arguments are read there.
  const bool started = on->spawn(
      [app, request = std::move(request), responder, adapter = entry->adapter, on, probe = environment.probe] {
        Call call{app, Arguments(request), responder, on, probe};
        adapter(call);
      });
  // A runtime that refuses the task still answers the request once.
  if (!started) responder.reject(core::task_cancelled_text(0));
  return true;
}

// An empty environment: the application's runtime and the default probe options.
bool invoke_handler(const core::App& app, platform::CommandRequest request, platform::Responder responder) {
  return invoke_handler(app, std::move(request), std::move(responder), DispatchEnvironment{});
}

// Adds nothing: the request and responder pass through unchanged to the default environment.
bool invoke_handler_shim(const core::App& app, platform::CommandRequest request, platform::Responder responder) {
  return invoke_handler(app, std::move(request), std::move(responder));
}

}  // namespace ovix::commands
