#pragma once
// Area selection on the overlay: a screenshot request hands over its full-size capture and waits
// on a channel; the overlay page shows a reduced copy, and its answer (an area or a cancel) comes
// back through `finish_overlay_selection`.
#include <optional>

#include "base/result.h"
#include "core/app.h"
#include "core/overlay_records.h"
#include "platform/types.h"

namespace ovix::overlay {

// A selection as its requester holds it: its id and the receiving end of its channel.
struct Selection {
  core::SelectionId id = 0;
  core::SelectionChannel::Receiver receiver;
};

// Stores `capture` as the pending full-size capture of a new selection, with its display copy (at
// most 2560 px, JPEG quality 82) as the frozen image, shows the overlay over the whole of `monitor`
// and tells its page to start. An older selection still waiting sees its channel closed. Fails,
// with nothing changed, when the overlay cannot be built, its page did not load or the copy cannot
// be encoded. Any thread but the main one: the window requests are posted behind the stores.
Result<Selection> begin_overlay_selection(const core::App& app, const platform::Monitor& monitor,
                                          platform::RgbaImage capture);

// Ends the current selection with `message` (an area, or none for a cancel): sends it to the
// waiting request, forgets the frozen image, then hides the overlay and makes it click-through and
// not focusable, whether or not a selection was pending. Main thread.
void finish_overlay_selection(const core::App& app, core::SelectionMessage message);

// Takes the pending full-size capture when it belongs to selection `id`, leaving none; a newer
// selection's capture stays where it is.
std::optional<core::OverlaySession> take_overlay_session(const core::App& app, core::SelectionId id);

}  // namespace ovix::overlay
