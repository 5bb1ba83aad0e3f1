#include "overlay/selection.h"

#include <memory>
#include <utility>
#include <vector>

#include "image/encode.h"
#include "image/workspace_pool.h"
#include "core/windows.h"
#include "overlay/look.h"
#include "overlay/window.h"

namespace ovix::overlay {
namespace {

namespace req = platform::request;

// The frozen image is dropped only while no newer selection has started since `seen`: a selection
// that begins while an older one ends keeps its own image.
void forget_frozen_image(core::AppState& state, core::SelectionId seen) {
  (void)state.frozen_image.update([&](std::optional<std::vector<std::uint8_t>>& image) {
    if (state.last_selection.load() == seen) image.reset();
  });
}

// Clears the selection flag unless a newer selection has already stored its reply end (and set
// the flag itself): decided under that member's lock, so the flag always follows the latest one.
void clear_selection_active(core::AppState& state) {
  (void)state.selection_reply.update([&](std::optional<core::SelectionReply>& reply) {
    if (!reply) state.selection_active.store(false);
  });
}

void hide_overlay(const core::App& app) {
  auto& windows = app.platform().windows();
  if (!windows.exists(core::kOverlayLabel)) return;
  (void)windows.request(core::kOverlayLabel, req::Hide{});
  (void)windows.request(core::kOverlayLabel, req::SetIgnoreCursorEvents{true});
  (void)windows.request(core::kOverlayLabel, req::SetFocusable{false});
}

// What ending a selection leaves behind: the flag, the frozen image and the window, each only as
// far as no newer selection (started after `seen`) claims it.
void settle_after_selection(const core::App& app, core::SelectionId seen) {
  clear_selection_active(app.state());
  forget_frozen_image(app.state(), seen);
  hide_overlay(app);
}

}  // namespace

Result<Selection> begin_overlay_selection(const core::App& app, const platform::Monitor& monitor,
                                          platform::RgbaImage capture) {
  if (auto built = ensure_overlay_window(app); !built) return fail(built.error());
  if (auto page = overlay_page_loaded(app); !page) return fail(page.error());

  auto frozen = [&] {
    auto workspace = image::lease_capture_workspace();
    return image::encode_display_copy(image::view_of(capture), *workspace);
  }();
  if (!frozen) return fail(frozen.error());
  auto& windows = app.platform().windows();
  // Copied before the capture moves into the state: the picture the window draws under its page.
  std::shared_ptr<const platform::RgbaImage> backdrop;
  if (overlay_look(OverlayUse::Selection, windows.composited()).backdrop) {
    backdrop = std::make_shared<const platform::RgbaImage>(capture);
  }

  auto& state = app.state();
  auto [sender, receiver] = core::SelectionChannel::make();
  // The reply end first, with the new id and the flag, in one step: a cancel or a time-out that
  // runs meanwhile then sees this selection as the current one.
  core::SelectionId id = 0;
  std::optional<core::SelectionReply> older;
  (void)state.selection_reply.update([&](std::optional<core::SelectionReply>& reply) {
    id = state.last_selection.fetch_add(1) + 1;
    older = std::exchange(reply, core::SelectionReply{id, std::move(sender)});
    state.selection_active.store(true);
  });
  older.reset();  // closes the older channel: its request stops waiting without an area
  (void)state.frozen_image.replace(std::move(frozen).value());
  (void)state.overlay_session.replace(core::OverlaySession{id, std::move(capture)});

  // Posted behind the stores: the page finds the frozen image when the event reaches it.
  place_window(windows, core::kOverlayLabel, monitor.position.x, monitor.position.y, monitor.size.width,
               monitor.size.height, monitor.usable_scale());
  cut_overlay_window(app, OverlayUse::Selection);
  if (backdrop) (void)windows.request(core::kOverlayLabel, req::SetBackdrop{std::move(backdrop)});
  (void)windows.request(core::kOverlayLabel, req::SetIgnoreCursorEvents{false});
  (void)windows.request(core::kOverlayLabel, req::SetFocusable{true});
  (void)windows.request(core::kOverlayLabel, req::Show{});
  (void)windows.request(core::kOverlayLabel, req::Focus{});
  (void)app.platform().events().emit_to(core::kOverlayLabel, "overlay:select");
  return Selection{id, std::move(receiver)};
}

void finish_overlay_selection(const core::App& app, core::SelectionMessage message) {
  auto& state = app.state();
  std::optional<core::SelectionReply> taken;
  core::SelectionId seen = 0;
  (void)state.selection_reply.update([&](std::optional<core::SelectionReply>& reply) {
    taken = std::exchange(reply, std::nullopt);
    seen = state.last_selection.load();
  });
  if (taken) {
    (void)taken->sender.send(std::move(message));  // the requester may have stopped waiting
    taken.reset();
  }
  settle_after_selection(app, seen);
}

std::optional<core::OverlaySession> take_overlay_session(const core::App& app, core::SelectionId id) {
  auto taken = app.state().overlay_session.update([&](std::optional<core::OverlaySession>& session) {
    std::optional<core::OverlaySession> out;
    if (session && session->selection == id) out = std::exchange(session, std::nullopt);
    return out;
  });
  if (!taken) return std::nullopt;
  return std::move(*taken);
}

}  // namespace ovix::overlay
