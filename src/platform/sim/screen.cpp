/*
 * Simulates the screen for tests: one primary 1920x1080 monitor, a cursor, a foreground window,
 * fullscreen state and a gradient capture, all guarded by one mutex and changed through the test's
 * setters. Pointer probes read the same state under that mutex and wait for motion on the
 * SimClock: set_cursor bumps an atomic motion count and pokes the clock, and the probe's wake
 * check compares that count with the one it saw at its last read. A capture can be held inside the
 * call until the test releases it, so a slow capture can be observed.
 */
#include "platform/sim/screen.h"

#include <algorithm>
#include <functional>

namespace ovix::platform::sim {

SimScreen::SimScreen(SimClock& clock) : clock_(clock) {
  Monitor m;
  m.name = "sim-0";
  m.size = {1920, 1080};
  m.work_size = {1920, 1040};
  m.primary = true;
  monitors_.push_back(m);
  // The cursor starts at half the monitor's width and height.
  cursor_ = {960, 540};
}

Result<PhysicalPosition> SimScreen::cursor_position() {
  std::lock_guard lock(mutex_);
  // Matches a probe's read: an unreadable pointer fails here just as read() gives none.
  if (!pointer_readable_) return fail("the pointer is on another screen");
  return cursor_;
}

namespace {

// Sets a flag that the probe's wake check reads, then pokes the clock so a sleeping probe asks
// that check again.
class SimPointerWaker final : public PointerWaker {
 public:
  explicit SimPointerWaker(SimClock& clock) : clock_(clock) {}
  void wake() override {
    woken_.store(true);
    clock_.poke();
  }
  bool take() { return woken_.exchange(false); }
  bool woken() const { return woken_.load(); }

 private:
  SimClock& clock_;
  std::atomic<bool> woken_{false};
};

}  // namespace

class SimPointerProbe final : public PointerProbe {
 public:
  // A probe opened while motion waits are off gets no waker, so waker() gives null and
  // wait_for_motion returns at once.
  SimPointerProbe(SimScreen& screen, bool can_wait)
      : screen_(screen), waker_(can_wait ? std::make_shared<SimPointerWaker>(screen.clock_) : nullptr) {}

  // Stores the motion count seen now, so a later wait ends early only if the cursor moved after
  // this read.
  std::optional<PointerState> read() override {
    std::lock_guard lock(screen_.mutex_);
    ++screen_.pointer_reads_;
    read_at_motion_ = screen_.motions_.load();
    if (!screen_.pointer_readable_) return std::nullopt;
    return PointerState{screen_.cursor_, screen_.button_};
  }

  std::shared_ptr<PointerWaker> waker() override { return waker_; }

  void wait_for_motion(Duration timeout) override {
    // A zero or negative time-out returns before it is recorded, so pointer_waits() leaves it out.
    if (!waker_ || timeout <= Duration::zero()) return;
    {
      std::lock_guard lock(screen_.mutex_);
      screen_.pointer_waits_.push_back(timeout);
    }
    // Asked with the clock's lock held, so it reads only atomics and never takes the screen's
    // mutex.
    const std::function<bool()> woken = [this] {
      return waker_->woken() || screen_.motions_.load() != read_at_motion_;
    };
    // A wake that came before the wait still ends it at once, because the flag stays set until
    // take() clears it after the sleep, so one wake ends one wait.
    screen_.clock_.sleep_unless_woken(timeout, woken);
    (void)waker_->take();
  }

 private:
  SimScreen& screen_;
  std::shared_ptr<SimPointerWaker> waker_;
  std::atomic<std::uint64_t> read_at_motion_{0};
};

Result<std::unique_ptr<PointerProbe>> SimScreen::open_pointer_probe() {
  std::lock_guard lock(mutex_);
  ++probes_;
  // Each probe keeps the motion-wait setting in force when it was opened; later calls to
  // set_motion_waits do not change it.
  return std::unique_ptr<PointerProbe>(std::make_unique<SimPointerProbe>(*this, motion_waits_));
}

std::vector<Duration> SimScreen::pointer_waits() const {
  std::lock_guard lock(mutex_);
  return pointer_waits_;
}

void SimScreen::set_motion_waits(bool available) {
  std::lock_guard lock(mutex_);
  motion_waits_ = available;
}

void SimScreen::set_pointer_readable(bool readable) {
  std::lock_guard lock(mutex_);
  pointer_readable_ = readable;
}

std::size_t SimScreen::probes_opened() const {
  std::lock_guard lock(mutex_);
  return probes_;
}

std::size_t SimScreen::pointer_reads() const {
  std::lock_guard lock(mutex_);
  return pointer_reads_;
}

std::vector<Monitor> SimScreen::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

Result<RgbaImage> SimScreen::capture_monitor(const Monitor& monitor) {
  std::unique_lock lock(mutex_);
  // Counted before the hold and the error check, so held and failing captures count too.
  ++captures_;
  // One-shot hold: the flag is cleared at once, and the wait lets go of the mutex so
  // capture_held() and release_held_capture() can run meanwhile; release_ is reset so a later hold
  // waits again.
  if (hold_next_) {
    hold_next_ = false;
    holding_ = true;
    released_.wait(lock, [&] { return release_; });
    holding_ = false;
    release_ = false;
  }
  // An error set by fail_capture is returned only after any hold, so a held capture that fails
  // still waits for its release.
  if (capture_error_) return fail(*capture_error_);
  // A gradient, so crops and resizes show where their pixels came from.
  RgbaImage img;
  img.width = monitor.size.width;
  img.height = monitor.size.height;
  // Four bytes per pixel, computed in size_t so width times height cannot overflow 32 bits.
  img.pixels.resize(std::size_t{img.width} * img.height * 4);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      auto* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
      // Example: width 1920 gives red 0 at x 0 and 255 at x 1919; the max with 1 avoids dividing
      // by zero when the image is one pixel wide.
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max<std::uint32_t>(1, img.width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max<std::uint32_t>(1, img.height - 1));
      p[2] = 128;
      p[3] = 255;
    }
  }
  return img;
}

std::optional<NativeWindow> SimScreen::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

bool SimScreen::is_window(NativeWindow window) {
  std::lock_guard lock(mutex_);
  // Only windows once passed to set_foreground count as existing.
  return alive_.count(window) > 0;
}

Status SimScreen::set_foreground_window(NativeWindow window) {
  std::lock_guard lock(mutex_);
  if (!alive_.count(window)) return fail("no such window");
  foreground_ = window;
  return ok_status();
}

std::optional<bool> SimScreen::fullscreen_app_active() {
  std::lock_guard lock(mutex_);
  return fullscreen_;
}

bool SimScreen::primary_button_down() {
  std::lock_guard lock(mutex_);
  return button_;
}

void SimScreen::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}
void SimScreen::set_cursor(PhysicalPosition p) {
  {
    std::lock_guard lock(mutex_);
    cursor_ = p;
    // Every call counts as a motion, even one to the same position.
    motions_.fetch_add(1);
  }
  // After the lock is let go: the clock asks waiting probes with its own lock held.
  clock_.poke();
}
void SimScreen::set_foreground(std::optional<NativeWindow> w) {
  std::lock_guard lock(mutex_);
  foreground_ = w;
  // Clearing the foreground leaves earlier windows counted as alive.
  if (w) alive_.insert(*w);
}
void SimScreen::set_fullscreen_app(std::optional<bool> on) {
  std::lock_guard lock(mutex_);
  fullscreen_ = on;
}
void SimScreen::set_primary_button(bool down) {
  std::lock_guard lock(mutex_);
  button_ = down;
}
void SimScreen::fail_capture(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  capture_error_ = std::move(error);
}
void SimScreen::hold_next_capture() {
  std::lock_guard lock(mutex_);
  hold_next_ = true;
}
void SimScreen::release_held_capture() {
  {
    std::lock_guard lock(mutex_);
    // If no capture is held yet, release_ stays set and the next held capture passes straight
    // through.
    release_ = true;
  }
  released_.notify_all();
}
// True only while a capture call is blocked waiting for its release.
bool SimScreen::capture_held() const {
  std::lock_guard lock(mutex_);
  return holding_;
}
std::size_t SimScreen::captures() const {
  std::lock_guard lock(mutex_);
  return captures_;
}

}  // namespace ovix::platform::sim
