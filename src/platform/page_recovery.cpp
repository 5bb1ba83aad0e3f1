/*
 * Answers what a window does after a failed top-frame load, and which page it loads once its web
 * process ends.
 */
#include "platform/page_recovery.h"

namespace ovix::platform {

FailedLoadStep after_failed_load(const FailedLoad& load) {
  if (!load.refused_prefix.empty() && load.url.starts_with(load.refused_prefix)) return FailedLoadStep::Ignore;
  if (load.interrupted) return FailedLoadStep::Ignore;
  // Order matters: refused and interrupted loads are ignored even when the window shows no page
  // yet.
  if (!load.shown_url.empty() && load.shown_url != "about:blank") return FailedLoadStep::KeepPage;
  return load.url == load.own_url ? FailedLoadStep::ShowFailurePage : FailedLoadStep::LoadOwnPage;
}

const PageLocation& page_after_process_end(const PageLocation& own) { return own; }

}  // namespace ovix::platform
