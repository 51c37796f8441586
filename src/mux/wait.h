// The waiting vocabulary of sessions and streams.
#pragma once

#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/sync/sync.h"

namespace rivezara::mux {

using Clock = sync::Clock;
// A point on the monotonic clock; the default value means "no deadline".
using Deadline = sync::Deadline;
using Wake = sync::Wake;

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
    set_.Set();
  }

  // The value when it is there, even once the stop has been requested.
  Wake Wait(Deadline d, std::stop_token st, T& out) {
    const Wake w = set_.Wait(d, st);
    std::lock_guard lock(mu_);
    if (!value_) return w;
    out = *value_;
    return Wake::kReady;
  }

 private:
  std::mutex mu_;
  std::optional<T> value_;
  sync::Event set_;
};

}  // namespace rivezara::mux
