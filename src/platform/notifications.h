#pragma once
// Desktop notifications, handed to the system's notification service without waiting for it.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ovix::platform {

// A notification as the user is to read it: plain text, never markup.
struct Notification {
  std::string title;
  std::optional<std::string> body;
  friend bool operator==(const Notification&, const Notification&) = default;
};

// The end of one hand-over: success once the service has taken the notification, else the reason.
using NotifyDone = std::function<void(Status)>;

// The longest a notification waits for the service's answer, well inside the time a page waits
// for any command's reply: a service that hangs gets the program's own text, not the page's.
inline constexpr std::chrono::seconds kNotificationAnswerBound{5};

// The reason a notification fails when the service did not answer within the bound.
std::string notification_timed_out_text();

// The body as a service that reads its body as markup must be given it, for it to show the text
// as written: the characters that markup reserves become their entities. A service that does not
// read markup is given the body unchanged. The title is never markup.
std::string notification_body_for_service(std::string_view body, bool service_reads_markup);

// Every call is made on the main thread and returns at once; `done` is called at most once, on
// the main thread, when the service has answered or the bound has passed (possibly before the
// call returns).
class Notifications {
 public:
  virtual ~Notifications() = default;
  virtual void show(Notification notification, NotifyDone done) = 0;
  // Forgets every notification still waiting for its answer: its `done` goes away unheard, and a
  // reply end it holds tells its page so. The way out does this once the loop has stopped, when
  // no answer could be heard any more (main thread).
  virtual void drop_pending() = 0;
};

}  // namespace ovix::platform
