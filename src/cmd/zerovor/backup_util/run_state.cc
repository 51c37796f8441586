/*
 * Moves a run between idle and running under `mu`: Begin checks and marks it in one locked step,
 * so two threads cannot both start.
 */
#include "cmd/zerovor/backup_util/run_state.h"

#include "platform/errors/result.h"

namespace rivezara::cmd::zerovor::backup_util {

// Takes no lock, since Begin calls it with the non-recursive `mu` held.
errors::Error RunState::CheckIdle() const {
  if (inProgress) return errors::Errorf("{} already in progress", word_);
  return {};
}

errors::Error RunState::Begin() {
  std::lock_guard lock(mu);
  if (!initialized) {
    return errors::Errorf("{} command must call Init() before calling Do()", word_);
  }
  RZ_RETURN_IF_ERROR(CheckIdle());
  inProgress = true;
  // Drops a Cancel left from the previous run.
  quit_ = false;
  return {};
}

void RunState::End() {
  std::lock_guard lock(mu);
  inProgress = false;
  timeCompleted = time::Now();
}

void RunState::Cancel() {
  std::lock_guard lock(mu);
  if (inProgress) quit_ = true;
}

bool RunState::Canceled() {
  std::lock_guard lock(mu);
  return quit_;
}

}  // namespace rivezara::cmd::zerovor::backup_util
