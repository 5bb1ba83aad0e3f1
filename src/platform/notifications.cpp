/*
 * Small text helpers for notifications: the timeout reason and markup escaping of the body.
 */
#include "platform/notifications.h"

#include "base/format.h"
#include "base/text.h"

namespace ovix::platform {

std::string notification_timed_out_text() {
  // With the 5-second bound this reads "...within 5 seconds".
  return ovix::format("the notification service did not answer within {} seconds", kNotificationAnswerBound.count());
}

std::string notification_body_for_service(std::string_view body, bool service_reads_markup) {
  return service_reads_markup ? escape_markup(body) : std::string(body);
}

}  // namespace ovix::platform
