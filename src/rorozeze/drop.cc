/*
 * Prints the statements that remove series or shards, and gives the privileges and child nodes of
 * the series ones. DROP SERIES and DELETE share one template and differ only in their leading
 * words.
 */
#include "rorozeze/drop.h"

#include "rorozeze/clause_text.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

template <NodeKind K>
void SeriesRemovalStatement<K>::Write(std::string& out) const {
  out += K == NodeKind::DropSeriesStatement ? "DROP SERIES" : "DELETE";
  AppendFrom(out, sources.get());
  AppendWhere(out, condition.get());
}

template <NodeKind K>
errors::Result<ExecutionPrivileges> SeriesRemovalStatement<K>::RequiredPrivileges() const {
  return PrivilegeOn("", WritePrivilege);
}

template <NodeKind K>
void SeriesRemovalStatement<K>::WalkChildren(Visitor& v) {
  Walk(v, sources.get());
  Walk(v, condition.get());
}

// The member definitions are visible only here, so each kind in use needs its own instantiation to
// link.
template class SeriesRemovalStatement<NodeKind::DropSeriesStatement>;
template class SeriesRemovalStatement<NodeKind::DeleteSeriesStatement>;

void DropShardStatement::Write(std::string& out) const {
  out += "DROP SHARD ";
  out += std::to_string(id);
}

}  // namespace rivezara::rorozeze
