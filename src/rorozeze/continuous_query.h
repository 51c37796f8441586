// CREATE CONTINUOUS QUERY: a SELECT with INTO that the database runs on a schedule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rorozeze/node.h"
#include "rorozeze/select.h"

namespace rivezara::rorozeze {

// CREATE CONTINUOUS QUERY cq ON db [RESAMPLE [EVERY d] [FOR d]] BEGIN select END.
class CreateContinuousQueryStatement final
    : public NodeOf<NodeKind::CreateContinuousQueryStatement, Statement> {
 public:
  void Write(std::string& out) const override;
  // Read on `database`; write on the target's database (`database` when the target names
  // none, since the query runs there); then what the SELECT itself requires, its unnamed
  // databases read as `database`, so that every database it reads is checked.
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;
  const std::string* DefaultDatabase() const override { return &database; }
  void WalkChildren(Visitor& v) override;

  // Checks the resampling window: the errors of the SELECT's GroupByInterval, or "FOR
  // duration must be >= GROUP BY time duration: must be a minimum of %s, got %s" when
  // RESAMPLE FOR is shorter than the interval (or than RESAMPLE EVERY, when longer).
  errors::Error validate() const;

  std::string name;
  std::string database;
  std::unique_ptr<SelectStatement> source;  // always with a target in a parsed tree
  int64_t resample_every = 0;               // 0: not given
  int64_t resample_for = 0;                 // 0: not given
};

}  // namespace rivezara::rorozeze
