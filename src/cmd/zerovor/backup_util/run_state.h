// The life cycle that the backup and restore commands share: one run at a time, Init
// before Do, cancellation before the next shard, and the time the last run ended. `mu`
// guards these fields and whatever else the command reads from other threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/time/time.h"

namespace rivezara::cmd::zerovor::backup_util {

class RunState {
 public:
  // `word` names the command in its messages: "backup" or "restore".
  explicit RunState(std::string_view word) : word_(word) {}

  std::mutex mu;
  bool inProgress = false;   // guarded by mu
  bool initialized = false;  // guarded by mu
  time::Time timeCompleted;  // guarded by mu

  // With mu held: "<word> already in progress" during a run.
  errors::Error CheckIdle() const;
  // Puts `value` into `slot` (the command's client) unless a run is in progress:
  // "attempt to set client while <word> already in progress".
  template <class T>
  errors::Error SetClient(std::unique_ptr<T>& slot, std::unique_ptr<T> value) {
    std::lock_guard lock(mu);
    if (inProgress) {
      return errors::Errorf("attempt to set client while {} already in progress", word_);
    }
    slot = std::move(value);
    return {};
  }
  // Starts a run: refused before a successful Init and during a run.
  errors::Error Begin();
  // Ends the run that Begin started.
  void End();
  // Ends the run when it goes out of scope.
  struct Running {
    RunState& state;
    ~Running() { state.End(); }
  };
  // Asks the run in progress, if any, to stop before its next shard.
  void Cancel();
  bool Canceled();

 private:
  std::string word_;
  bool quit_ = false;  // guarded by mu
};

}  // namespace rivezara::cmd::zerovor::backup_util
