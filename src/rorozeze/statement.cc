/*
 * Prints, walks and rewrites a query through its statement list, and builds the one-entry
 * requirement lists statements return.
 */
#include "rorozeze/statement.h"

#include "rorozeze/clause_text.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

void Statements::Write(std::string& out) const { WriteJoined(out, *this, ";\n"); }

void Query::Write(std::string& out) const { statements->Write(out); }
void Query::WalkChildren(Visitor& v) { Walk(v, statements.get()); }
void Query::RewriteChildren(Rewriter& r) { RewriteSlot(r, statements); }

errors::Result<ExecutionPrivileges> AdminStatement::RequiredPrivileges() const {
  return AdminPrivileges();
}

// The name is empty because the entry concerns no single database; MergePrivileges leaves admin
// entries unnamed.
ExecutionPrivileges AdminPrivileges() { return {{true, "", AllPrivileges}}; }

ExecutionPrivileges PrivilegeOn(std::string database, Privilege p) {
  return {{false, std::move(database), p}};
}

}  // namespace rivezara::rorozeze
