/*
 * An unbounded queue shared by any number of senders and one receiver. `make` builds both ends
 * over one Shared block; each Sender holding the block is counted in `senders`, and `send` pushes
 * under the mutex and then wakes waiters. `recv_for` hands out queued messages first and reports
 * Closed only once the queue is empty and no sender remains. A Sender learns that the receiver is
 * gone only when `send` returns false.
 */
#pragma once
// An unbounded channel: the receiving end learns that the channel closed when every sending end
// was released without a message.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ovix {

enum class RecvStatus { Received, TimedOut, Closed };

template <class T>
class Channel {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    // Counts live Sender objects holding this block; a default-made or moved-from Sender holds
    // none and is not counted.
    std::size_t senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Shared> s) : shared_(std::move(s)) { attach(); }
    Sender(const Sender& o) : shared_(o.shared_) { attach(); }
    // The count moves with the block: the moved-from Sender holds nothing, so its destructor
    // decrements nothing.
    Sender(Sender&& o) noexcept : shared_(std::move(o.shared_)) {}
    // The argument is copied or moved in, so after the swap the previously held block sits in `o`
    // and is detached when `o` is destroyed.
    Sender& operator=(Sender o) noexcept {
      std::swap(shared_, o.shared_);
      return *this;
    }
    ~Sender() { detach(); }

    // False when the receiving end is gone.
    bool send(T value) const {
      if (!shared_) return false;
      {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver_alive) return false;
        shared_->queue.push_back(std::move(value));
      }
      shared_->changed.notify_all();
      return true;
    }

   private:
    void attach() {
      if (!shared_) return;
      std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
    void detach() {
      if (!shared_) return;
      {
        std::lock_guard lock(shared_->mutex);
        --shared_->senders;
      }
      // Notifying after the count drops lets a waiting receiver see `senders` reach zero and
      // return Closed.
      shared_->changed.notify_all();
      shared_.reset();
    }
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
      if (!shared_) return;
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
    }

    // Waits up to `timeout` for a message.
    template <class Rep, class Period>
    std::pair<RecvStatus, std::optional<T>> recv_for(std::chrono::duration<Rep, Period> timeout) {
      std::unique_lock lock(shared_->mutex);
      const bool ready =
          shared_->changed.wait_for(lock, timeout, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
      // The queue is checked before readiness, so messages sent before the last sender went away
      // are still received ahead of Closed.
      if (!shared_->queue.empty()) {
        T value = std::move(shared_->queue.front());
        shared_->queue.pop_front();
        return {RecvStatus::Received, std::move(value)};
      }
      if (!ready) return {RecvStatus::TimedOut, std::nullopt};
      return {RecvStatus::Closed, std::nullopt};
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  static std::pair<Sender, Receiver> make() {
    auto shared = std::make_shared<Shared>();
    return {Sender(shared), Receiver(shared)};
  }
};

}  // namespace ovix
