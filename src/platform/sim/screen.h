#pragma once
// Simulated monitors, pointer, capture and foreground window.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/sim/clock_random.h"

namespace ovix::platform::sim {

// Probes wait for the pointer on the simulated clock: a wait ends when the test moves the cursor,
// calls the waker, or moves the clock past its time-out.
class SimScreen final : public Screen {
 public:
  explicit SimScreen(SimClock& clock);
  Result<PhysicalPosition> cursor_position() override;
  std::vector<Monitor> monitors() override;
  Result<RgbaImage> capture_monitor(const Monitor& monitor) override;
  std::optional<NativeWindow> foreground_window() override;
  bool is_window(NativeWindow window) override;
  Status set_foreground_window(NativeWindow window) override;
  std::optional<bool> fullscreen_app_active() override;
  bool primary_button_down() override;
  Result<std::unique_ptr<PointerProbe>> open_pointer_probe() override;

  void set_monitors(std::vector<Monitor> monitors);
  void set_cursor(PhysicalPosition p);
  void set_foreground(std::optional<NativeWindow> w);
  // None: no window manager answers.
  void set_fullscreen_app(std::optional<bool> on);
  void set_primary_button(bool down);
  void fail_capture(std::optional<std::string> error);
  std::size_t captures() const;
  // Makes the pointer unreadable (as on another screen), or readable again.
  void set_pointer_readable(bool readable);
  // Pointer probes made so far, and reads made through them.
  std::size_t probes_opened() const;
  std::size_t pointer_reads() const;
  // The time-outs of the probes' waits for motion so far, in order; a zero one waits for nothing
  // and is not counted.
  std::vector<Duration> pointer_waits() const;
  // Makes later probes unable to wait for motion (as on a display without raw motion).
  void set_motion_waits(bool available);
  // A slow capture: the next capture waits, inside the capture call, until it is released.
  void hold_next_capture();
  void release_held_capture();
  bool capture_held() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;
  PhysicalPosition cursor_;
  std::optional<NativeWindow> foreground_;
  std::set<NativeWindow> alive_;
  std::optional<bool> fullscreen_ = false;
  bool button_ = false;
  std::optional<std::string> capture_error_;
  std::size_t captures_ = 0;
  bool pointer_readable_ = true;
  std::size_t probes_ = 0;
  std::size_t pointer_reads_ = 0;
  std::vector<Duration> pointer_waits_;
  bool motion_waits_ = true;
  // Moves of the cursor so far; read without the lock by a waiting probe.
  std::atomic<std::uint64_t> motions_{0};
  SimClock& clock_;
  friend class SimPointerProbe;
  std::condition_variable released_;
  bool hold_next_ = false;
  bool holding_ = false;
  bool release_ = false;
};

}  // namespace ovix::platform::sim
