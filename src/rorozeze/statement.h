// A whole query: its statements in order, and the requirement records statements return.
#pragma once

#include <memory>
#include <string>

#include "rorozeze/node.h"
#include "rorozeze/privilege.h"

namespace rivezara::rorozeze {

// The statements of a query, printed joined by ";" and a line feed.
class Statements final : public NodeList<NodeKind::Statements, Statement> {
 public:
  void Write(std::string& out) const override;
};

// A parsed query. `statements` is never null.
class Query final : public NodeOf<NodeKind::Query, Node> {
 public:
  Query() : statements(std::make_unique<Statements>()) {}
  void Write(std::string& out) const override;
  void WalkChildren(Visitor& v) override;
  void RewriteChildren(Rewriter& r) override;

  std::unique_ptr<Statements> statements;
};

// The base of the statements that only an administrator may run. It is not a family:
// nodes cannot be tested or cast against it.
class AdminStatement : public Statement {
 public:
  static bool Holds(NodeKind) = delete;
  // One entry: an administrator.
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;

 protected:
  using Statement::Statement;
};

// The requirement of the statements only an administrator may run: one entry.
ExecutionPrivileges AdminPrivileges();
// One entry: the privilege `p` on `database` (empty: the query's default database).
ExecutionPrivileges PrivilegeOn(std::string database, Privilege p);

}  // namespace rivezara::rorozeze
