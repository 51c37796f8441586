/*
 * Waits run under a mutex and leave deadline, stop and condition to internal::WaitUntil. Event and
 * Signal change their flag under that same mutex, so a waiter cannot miss it, and notify after
 * releasing it.
 */
#include "platform/sync/sync.h"

namespace rivezara::sync {

Wake SleepUntil(Deadline d, std::stop_token st) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  return internal::WaitUntil(cv, lock, d, st, [] { return false; });
}

void Event::Set() {
  {
    std::lock_guard lock(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

bool Event::IsSet() const {
  std::lock_guard lock(mu_);
  return set_;
}

Wake Event::Wait(Deadline d, std::stop_token st) {
  std::unique_lock lock(mu_);
  return internal::WaitUntil(cv_, lock, d, st, [&] { return set_; });
}

void Signal::Notify() {
  {
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  cv_.notify_all();
}

Wake Signal::Wait(Deadline d, std::stop_token st) {
  std::unique_lock lock(mu_);
  const Wake w = internal::WaitUntil(cv_, lock, d, st, [&] { return pending_; });
  // Only a satisfied wait consumes the notification; a timeout or stop leaves the flag alone.
  if (w == Wake::kReady) pending_ = false;
  return w;
}

}  // namespace rivezara::sync
