// Limiters that bound how many tasks run a kind of work at once.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

#include "platform/errors/errors.h"

namespace rivezara::pkg::limiter {

// A fixed number of tokens that carry no data. Copies share one limiter. A
// default-constructed Fixed is absent: capacity 0, TryTake always false, and Take and
// Release do nothing.
//
// Take, TryTake and Release are safe from any number of threads at once; each token is
// taken or released exactly once. Available, Capacity and Idle read the current count
// without waiting, so their answer may be stale by the time it is used.
class Fixed {
 public:
  Fixed() = default;

  // Takes one token, waiting while all are taken.
  void Take() const;
  // Takes one token if one is free; false at once otherwise. Starts optional background
  // work only when a slot is free.
  bool TryTake() const;
  // Gives one taken token back, waiting while none is taken.
  void Release() const;

  // Capacity minus the tokens taken.
  int Available() const;
  int Capacity() const;
  // True when no token is taken.
  bool Idle() const;

 private:
  friend Fixed NewFixed(int limit);
  struct State {
    explicit State(int limit) : capacity(limit) {}
    const int capacity;
    std::mutex mu;
    std::condition_variable changed;
    int taken = 0;
  };
  explicit Fixed(int limit) : state_(std::make_shared<State>(limit)) {}

  std::shared_ptr<State> state_;
};

// A limiter with `limit` tokens, none taken.
Fixed NewFixed(int limit);

// A throughput limiter, the type of options that carry one; nothing here implements it.
class Rate {
 public:
  virtual ~Rate() = default;
  virtual int Burst() const = 0;
  // Waits until n units may pass, or fails when `stop` is requested first.
  virtual errors::Error WaitN(std::stop_token stop, int n) = 0;
};

}  // namespace rivezara::pkg::limiter
