#pragma once
// A value behind its own lock, held only long enough to copy, take or replace the value.
//
// A lock whose holder failed while holding it is "poisoned" for good; each user decides what
// that means (the defaults, an error text, or no action). C++ has no unwinding-while-locked
// signal of its own, so the poisoned mark is set by `update` when its function throws, and by
// tests through `poison()` so that every poisoned path can be reached.
#include <atomic>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace ovix {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void poison() { poisoned_.store(true, std::memory_order_release); }

  // A copy of the value, or nothing when the lock is poisoned.
  std::optional<T> copy() const {
    std::lock_guard lock(mutex_);
    if (poisoned()) return std::nullopt;
    return value_;
  }

  // The value, leaving a default-made one in its place; nothing when poisoned.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    if (poisoned()) return std::nullopt;
    return std::exchange(value_, T{});
  }

  // Replaces the value; false (and no change) when poisoned.
  bool replace(T value) {
    std::lock_guard lock(mutex_);
    if (poisoned()) return false;
    value_ = std::move(value);
    return true;
  }

  // Runs `fn(T&)` under the lock and returns its result wrapped in an optional (a bool for void
  // functions); nothing happens when poisoned. `fn` must be short and must not block.
  template <class Fn>
  auto update(Fn&& fn) {
    using R = decltype(fn(std::declval<T&>()));
    std::lock_guard lock(mutex_);
    if constexpr (std::is_void_v<R>) {
      if (poisoned()) return false;
      run_poisoning_on_throw([&] { fn(value_); });
      return true;
    } else {
      if (poisoned()) return std::optional<R>{};
      std::optional<R> out;
      run_poisoning_on_throw([&] { out.emplace(fn(value_)); });
      return out;
    }
  }

  // Like update, but runs even on a poisoned lock (for the few members whose users ignore poisoning).
  template <class Fn>
  auto update_ignoring_poison(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }

 private:
  template <class Body>
  void run_poisoning_on_throw(Body&& body) {
    try {
      body();
    } catch (...) {
      poison();
      throw;
    }
  }

  mutable std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace ovix
