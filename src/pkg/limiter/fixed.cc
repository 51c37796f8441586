/*
 * Counts taken tokens under a mutex that all copies share. Take waits until the count is below the
 * capacity and Release until it is above zero.
 */
#include "pkg/limiter/fixed.h"

namespace rivezara::pkg::limiter {

Fixed NewFixed(int limit) { return Fixed(limit); }

void Fixed::Take() const {
  if (!state_) return;
  std::unique_lock lock(state_->mu);
  state_->changed.wait(lock, [&] { return state_->taken < state_->capacity; });
  ++state_->taken;
  // Takers and releasers wait on the same condition variable, so waking just one could pick a
  // thread whose condition is still false.
  state_->changed.notify_all();
}

bool Fixed::TryTake() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  if (state_->taken >= state_->capacity) return false;
  ++state_->taken;
  state_->changed.notify_all();
  return true;
}

void Fixed::Release() const {
  if (!state_) return;
  std::unique_lock lock(state_->mu);
  state_->changed.wait(lock, [&] { return state_->taken > 0; });
  --state_->taken;
  state_->changed.notify_all();
}

int Fixed::Available() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mu);
  return state_->capacity - state_->taken;
}

// Needs no lock because the capacity is const.
int Fixed::Capacity() const { return state_ ? state_->capacity : 0; }

bool Fixed::Idle() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mu);
  return state_->taken == 0;
}

}  // namespace rivezara::pkg::limiter
