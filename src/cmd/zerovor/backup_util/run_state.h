// The life cycle that the backup and restore commands share: one run at a time, Init
// before Do, cancellation before the next shard, and the time the last run ended. `mu`
// guards these fields and whatever else the command reads from other threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// What a backup or restore reports to a caller that embeds it: the files and bytes
// counted, the names of the files used so far (kept only when the caller collects
// statistics) and when the last run ended.
template <class Count>
struct ProgressStatus {
  Count fileCount = 0;
  Count totalSize = 0;
  std::vector<std::string> progress;
  time::Time timeCompleted;
};

// What the backup and restore commands share with a caller that embeds them: the run's
// life cycle, the arguments in force, the control client (made on first use, kept for the
// command's life, never closed by it) and the progress counts. SetClient,
// GetProgressStatus and Dir may be called from any thread during a run: the command
// changes the fields below only under run.mu.
template <class Args, class Client, class Count>
class Procedure {
 public:
  errors::Error SetClient(std::unique_ptr<Client> c) { return run.SetClient(client, std::move(c)); }
  ProgressStatus<Count> GetProgressStatus() {
    std::lock_guard lock(run.mu);
    return ProgressStatus<Count>{fileCount, totalSize, progress, run.timeCompleted};
  }
  // The directory of the arguments in force.
  std::string Dir() {
    std::lock_guard lock(run.mu);
    return ca.Dir;
  }

 protected:
  explicit Procedure(std::string_view word) : run(word) {}
  ~Procedure() = default;

  RunState run;  // its mu guards the fields below
  std::unique_ptr<Client> client;
  Count fileCount = 0;
  Count totalSize = 0;
  std::vector<std::string> progress;
  Args ca;
};

}  // namespace rivezara::cmd::zerovor::backup_util
