// The SELECT statement, and EXPLAIN, which wraps one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/time/time.h"
#include "rorozeze/data_type.h"
#include "rorozeze/field.h"
#include "rorozeze/measurement.h"
#include "rorozeze/node.h"
#include "rorozeze/sort.h"
#include "rorozeze/source.h"
#include "rorozeze/value.h"

namespace rivezara::rorozeze {

class Call;  // expr.h

// SELECT fields [INTO target] FROM sources [WHERE] [GROUP BY] [fill()] [ORDER BY] [LIMIT]
// [OFFSET] [SLIMIT] [SOFFSET] [TZ()].
//
// `fields`, `dimensions` and `sort_fields` are never null (empty lists when the clause is
// absent). A count of 0 or less means the clause was not given.
class SelectStatement final : public NodeOf<NodeKind::SelectStatement, Statement> {
 public:
  SelectStatement();
  ~SelectStatement() override;

  // The clauses in their fixed order. A number fill prints in the shortest decimal that
  // reads back to the same value, never with an exponent (fill(1000000)); a fill value
  // that is not a number prints as fill().
  void Write(std::string& out) const override;
  // Read on every source's database (a subquery's own requirements), then write on the
  // target's database when there is an INTO clause.
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;
  void WalkChildren(Visitor& v) override;
  void RewriteChildren(Rewriter& r) override;

  // The interval of the first GROUP BY time(...) dimension, 0 when there is none. Errors:
  // "time dimension expected 1 or 2 arguments", "time dimension must have duration
  // argument". A found interval is kept and returned by later calls, so the statement
  // must not be shared between threads while this runs.
  errors::Result<int64_t> GroupByInterval();
  // The offset of time(interval, offset): a duration offset modulo the interval (with the
  // offset's sign), or a time's distance from the last multiple of the interval counted
  // from 0001-01-01T00:00:00Z. 0 without an offset or for an interval of 0 (or below, for
  // a time). Errors: those of GroupByInterval, "invalid time dimension offset: %s".
  errors::Result<int64_t> GroupByOffset();

  // The field that produces the column `name`, and the expression that does: the first
  // field whose Name() is `name`; else a top() or bottom() call with more than two
  // arguments whose second to last-but-one arguments hold a reference of that name. An
  // index of -1 and a null expression when none does. The expression belongs to the
  // statement.
  struct FieldExpr {
    int index = -1;
    const Expr* expr = nullptr;
  };
  FieldExpr FieldExprByName(std::string_view name) const;

  std::unique_ptr<Fields> fields;
  std::unique_ptr<Target> target;  // null: no INTO
  std::unique_ptr<Dimensions> dimensions;
  std::unique_ptr<Sources> sources;  // null: no FROM (only in statements built by hand)
  ExprPtr condition;                 // null: no WHERE
  std::unique_ptr<SortFields> sort_fields;
  int64_t limit = 0;
  int64_t offset = 0;
  int64_t slimit = 0;
  int64_t soffset = 0;
  bool is_raw_query = false;  // the fields hold no function call
  FillOption fill = FillOption::NullFill;
  Value fill_value;                    // int64_t or double for NumberFill
  std::optional<time::Zone> location;  // the TZ clause
  std::string time_alias;              // the time column's name when not empty
  bool omit_time = false;
  bool strip_name = false;
  std::string emit_name;
  bool dedupe = false;

 private:
  // The time(...) call of the first time dimension, or null.
  const Call* TimeDimension() const;

  int64_t group_by_interval_ = 0;  // 0: not worked out yet
};

// EXPLAIN [ANALYZE] SELECT ...; requires what its SELECT requires.
class ExplainStatement final : public NodeOf<NodeKind::ExplainStatement, Statement> {
 public:
  explicit ExplainStatement(std::unique_ptr<SelectStatement> s = nullptr, bool a = false)
      : statement(std::move(s)), analyze(a) {}
  void Write(std::string& out) const override;
  errors::Result<ExecutionPrivileges> RequiredPrivileges() const override;
  void WalkChildren(Visitor& v) override;

  std::unique_ptr<SelectStatement> statement;  // never null in a parsed tree
  bool analyze = false;
};

}  // namespace rivezara::rorozeze
