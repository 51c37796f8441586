// FROM lists: measurements and subqueries, what they read, and the privileges they need.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rorozeze/measurement.h"
#include "rorozeze/node.h"
#include "rorozeze/privilege.h"

namespace rivezara::rorozeze {

class SelectStatement;  // select.h

// A SELECT in a FROM list, printed in parentheses. `statement` is never null in a tree the
// parser built.
class SubQuery final : public NodeOf<NodeKind::SubQuery, Source> {
 public:
  explicit SubQuery(std::unique_ptr<SelectStatement> s = nullptr);
  ~SubQuery() override;
  void Write(std::string& out) const override;
  void WalkChildren(Visitor& v) override;
  void RewriteChildren(Rewriter& r) override;

  std::unique_ptr<SelectStatement> statement;
};

// A FROM list, printed joined by ", ". Statements hold it by pointer: a null list means
// there was no FROM clause, which SHOW statements print differently from an empty one.
// A rewrite of a SELECT treats the list as one node and does not descend into it.
class Sources final : public NodeList<NodeKind::Sources, Source> {
 public:
  void Write(std::string& out) const override;
  void RewriteChildren(Rewriter&) override {}

  // The measurements the list reads, in order, through subqueries at any depth. The
  // pointers refer into this list, which must outlive them.
  std::vector<const Measurement*> Measurements() const;

  // Read on each measurement's database (empty: the default database) and everything each
  // subquery requires, in order and not merged. An empty entry fails with
  // "invalid source: <nil>" and no list.
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const;
};

// Appends what reading `source` requires (see Sources::RequiredPrivileges).
errors::Error AppendSourcePrivileges(const Source* source, ExecutionPrivileges& out);

// What a SHOW statement that reads `database` needs: read on it, then read on every other
// database the sources name (a subquery's own requirements, with `database` for the
// databases they leave unnamed). A FROM list may name any database, so each one is checked.
errors::Result<ExecutionPrivileges> ReadWithSources(const std::string& database,
                                                    const Sources* sources);
// The same for one source (SHOW MEASUREMENTS WITH MEASUREMENT); `source` may be null.
errors::Result<ExecutionPrivileges> ReadWithSource(const std::string& database,
                                                   const Source* source);

// Appends `entries` to `out`, naming `database` in the entries that name none (the
// database the statement reads by default), and leaving out entries `out` already holds.
void MergePrivileges(ExecutionPrivileges& out, const ExecutionPrivileges& entries,
                     const std::string& database);

}  // namespace rivezara::rorozeze
