// The waiting primitives of a session: each wait ends when it is satisfied, when its
// deadline passes or when the session's stop is requested, whichever comes first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace rivezara::mux {

using Clock = std::chrono::steady_clock;
// A point on the monotonic clock; the default value means "no deadline".
using Deadline = Clock::time_point;

enum class Wake { kReady, kTimeout, kStopped };

namespace internal {

// Waits for `ready` under `lock`; the outcome when it returns.
template <class Pred>
Wake WaitFor(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, Deadline d,
             std::stop_token st, Pred ready) {
  const bool ok = d == Deadline() ? cv.wait(lock, st, ready) : cv.wait_until(lock, st, d, ready);
  if (ok) return Wake::kReady;
  return st.stop_requested() ? Wake::kStopped : Wake::kTimeout;
}

}  // namespace internal

// Sleeps until the deadline or the stop: kTimeout when the deadline came first.
inline Wake SleepUntil(Deadline d, std::stop_token st) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  return internal::WaitFor(cv, lock, d, st, [] { return false; });
}

// A flag that stays raised until a waiter takes it (`consume`) or forever (`!consume`).
// Raising never blocks, so no wake-up is lost and no raiser waits.
class Signal {
 public:
  void Raise() {
    {
      std::lock_guard lock(mu_);
      pending_ = true;
    }
    cv_.notify_all();
  }

  Wake Wait(Deadline d = Deadline(), std::stop_token st = {}, bool consume = true) {
    std::unique_lock lock(mu_);
    const Wake w = internal::WaitFor(cv_, lock, d, st, [&] { return pending_; });
    if (w == Wake::kReady && consume) pending_ = false;
    return w;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool pending_ = false;
};

// Holds one outcome: the first Put wins and Put never blocks.
template <class T>
class Slot {
 public:
  void Put(T value) {
    {
      std::lock_guard lock(mu_);
      if (value_) return;
      value_ = std::move(value);
    }
    cv_.notify_all();
  }

  // The value when it is there, even once the stop has been requested.
  Wake Wait(Deadline d, std::stop_token st, T& out) {
    std::unique_lock lock(mu_);
    Wake w = internal::WaitFor(cv_, lock, d, st, [&] { return value_.has_value(); });
    if (value_) {
      out = *value_;
      w = Wake::kReady;
    }
    return w;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<T> value_;
};

// A first-in first-out queue of bounded capacity.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  bool TryPush(T value) {
    {
      std::lock_guard lock(mu_);
      if (items_.size() >= capacity_) return false;
      items_.push_back(std::move(value));
    }
    not_empty_.notify_one();
    return true;
  }

  Wake Push(T value, Deadline d, std::stop_token st) {
    std::unique_lock lock(mu_);
    const Wake w =
        internal::WaitFor(not_full_, lock, d, st, [&] { return items_.size() < capacity_; });
    if (w != Wake::kReady) return w;
    items_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return w;
  }

  // The next item, or nothing once the stop has been requested.
  std::optional<T> Pop(std::stop_token st) {
    std::unique_lock lock(mu_);
    if (internal::WaitFor(not_empty_, lock, Deadline(), st, [&] { return !items_.empty(); }) !=
        Wake::kReady) {
      return std::nullopt;
    }
    T value = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return value;
  }

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable_any not_empty_;
  std::condition_variable_any not_full_;
  std::deque<T> items_;
};

// A counting semaphore whose Acquire gives up at the stop.
class Tokens {
 public:
  explicit Tokens(size_t capacity) : capacity_(capacity) {}

  bool Acquire(std::stop_token st) {
    std::unique_lock lock(mu_);
    if (internal::WaitFor(cv_, lock, Deadline(), st, [&] { return held_ < capacity_; }) !=
        Wake::kReady) {
      return false;
    }
    ++held_;
    return true;
  }

  // Gives one token back without waiting; false when none was held.
  bool TryRelease() {
    {
      std::lock_guard lock(mu_);
      if (held_ == 0) return false;
      --held_;
    }
    cv_.notify_one();
    return true;
  }

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  size_t held_ = 0;
};

}  // namespace rivezara::mux
