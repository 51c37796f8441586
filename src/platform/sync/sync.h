// Small waiting primitives for threads that must stop on request: every wait ends when it
// is satisfied, when its deadline passes or when its stop token is stopped, whichever
// comes first. A default Deadline means "no deadline"; a default stop token never stops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace rivezara::sync {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

enum class Wake { kReady, kTimeout, kStopped, kClosed };

// The deadline `d` from now.
inline Deadline After(Clock::duration d) { return Clock::now() + d; }

namespace internal {
// Waits under `lock` until `ready()`; how the wait ended.
template <class Pred>
Wake WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, Deadline d,
               std::stop_token st, Pred ready) {
  const bool ok = d == Deadline() ? cv.wait(lock, st, ready) : cv.wait_until(lock, st, d, ready);
  if (ok) return Wake::kReady;
  return st.stop_requested() ? Wake::kStopped : Wake::kTimeout;
}
}  // namespace internal

// Sleeps until the deadline (kTimeout) or the stop (kStopped).
Wake SleepUntil(Deadline d, std::stop_token st);
inline Wake SleepFor(Clock::duration d, std::stop_token st) { return SleepUntil(After(d), st); }

// Set once and stays set; every waiter sees it.
class Event {
 public:
  void Set();
  bool IsSet() const;
  Wake Wait(Deadline d = Deadline(), std::stop_token st = {});

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  bool set_ = false;
};

// A wake-up that is never lost and never blocks the notifier: notifications made while no
// one waits are kept as one, which the next Wait takes.
class Signal {
 public:
  void Notify();
  Wake Wait(Deadline d = Deadline(), std::stop_token st = {});

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool pending_ = false;
};

// A first-in first-out queue of at most `capacity` items (at least one). After Close,
// pushes fail with kClosed while pops still take the items left, then fail with kClosed.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // Waits for room; the value is dropped unless kReady is returned.
  Wake Push(T value, Deadline d = Deadline(), std::stop_token st = {}) {
    std::unique_lock lock(mu_);
    const Wake w =
        internal::WaitUntil(cv_, lock, d, st, [&] { return closed_ || items_.size() < capacity_; });
    if (w != Wake::kReady) return w;
    if (closed_) return Wake::kClosed;
    items_.push_back(std::move(value));
    lock.unlock();
    cv_.notify_all();
    return Wake::kReady;
  }

  bool TryPush(T value) {
    std::unique_lock lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(value));
    lock.unlock();
    cv_.notify_all();
    return true;
  }

  // Waits for an item and moves it into `out`.
  Wake Pop(T& out, Deadline d = Deadline(), std::stop_token st = {}) {
    std::unique_lock lock(mu_);
    const Wake w =
        internal::WaitUntil(cv_, lock, d, st, [&] { return closed_ || !items_.empty(); });
    if (w != Wake::kReady) return w;
    if (items_.empty()) return Wake::kClosed;
    out = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    cv_.notify_all();
    return Wake::kReady;
  }

  std::optional<T> TryPop() {
    std::unique_lock lock(mu_);
    if (items_.empty()) return std::nullopt;
    std::optional<T> out(std::move(items_.front()));
    items_.pop_front();
    lock.unlock();
    cv_.notify_all();
    return out;
  }

  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;  // room, items and closing
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace rivezara::sync
