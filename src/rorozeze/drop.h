// Statements that remove data: DROP SERIES, DELETE and DROP SHARD. (The DROP statements of
// databases, policies, users, measurements, continuous queries and subscriptions are with
// the statements that create them.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rorozeze/node.h"
#include "rorozeze/source.h"
#include "rorozeze/statement.h"

namespace rivezara::rorozeze {

// DROP SERIES [FROM sources] [WHERE cond] and DELETE [FROM sources] [WHERE cond]: write on
// the default database (the parser refuses sources that name a database or policy).
template <NodeKind K>
class SeriesRemovalStatement final : public NodeOf<K, Statement> {
 public:
  void Write(std::string& out) const override;
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;
  void WalkChildren(Visitor& v) override;

  std::unique_ptr<Sources> sources;  // null: no FROM
  ExprPtr condition;                 // null: no WHERE
};
using DropSeriesStatement = SeriesRemovalStatement<NodeKind::DropSeriesStatement>;
using DeleteSeriesStatement = SeriesRemovalStatement<NodeKind::DeleteSeriesStatement>;

// DROP SHARD id; an administrator.
class DropShardStatement final : public NodeOf<NodeKind::DropShardStatement, AdminStatement> {
 public:
  explicit DropShardStatement(uint64_t i = 0) : id(i) {}
  void Write(std::string& out) const override;

  uint64_t id;
};

}  // namespace rivezara::rorozeze
