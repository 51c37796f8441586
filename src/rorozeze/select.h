// The SELECT statement, and EXPLAIN, which wraps one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/time/time.h"
#include "rorozeze/data_type.h"
#include "rorozeze/field.h"
#include "rorozeze/measurement.h"
#include "rorozeze/node.h"
#include "rorozeze/sort.h"
#include "rorozeze/source.h"
#include "rorozeze/value.h"

namespace rivezara::rorozeze {

class Call;         // expr.h
class FieldMapper;  // type_eval.h
class Valuer;       // valuer.h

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

  // Preparation for execution. The const operations only read the statement; the others
  // change it, so a statement shared between threads must be cloned first.

  // A deep copy that shares nothing mutable (compiled regexes and the zone are immutable
  // and shared). The copy always has a FROM list, empty when this statement has none.
  std::unique_ptr<SelectStatement> Clone() const;
  // True without ORDER BY or when its first entry is ascending.
  bool TimeAscending() const;
  // The time column's name: the alias a time field gave it, else "time".
  std::string_view TimeFieldName() const;
  // The output columns: time first (unless omitted), then one per field, where top() and
  // bottom() without INTO add one per reference argument after the first. Aliases are
  // taken as they are; other names repeated get "_1", "_2", ... avoiding names in use:
  // mean(v), mean(v) gives time, mean, mean_1.
  std::vector<std::string> ColumnNames() const;
  // A copy with its condition, dimensions and subqueries folded by `valuer` (may be null),
  // one outer parenthesis dropped; the fields are not folded.
  std::unique_ptr<SelectStatement> Reduce(const Valuer* valuer) const;
  // A wildcard or regex anywhere in a field's expression.
  bool HasFieldWildcard() const;
  // A dimension that is itself a wildcard or a regex.
  bool HasDimensionWildcard() const;
  bool HasWildcard() const { return HasFieldWildcard() || HasDimensionWildcard(); }

  // Replaces the time range of the condition by start <= time < end (UTC): the condition
  // without its time parts (RewriteWithoutTimeDimensions), parenthesised, AND the range,
  // read back through the parser and folded. An error is the parser's; the condition is
  // then left as RewriteWithoutTimeDimensions made it.
  errors::Error SetTimeRange(const time::Time& start, const time::Time& end);
  // Replaces, in the condition itself, every operation whose left operand is the reference
  // time, and every call, by true (children first, so time > now() - 1h is true), and
  // returns the text of the result; "" without a condition.
  std::string RewriteWithoutTimeDimensions();
  // Removes the fields that select the time reference; the last one's alias (possibly
  // empty) becomes the time alias.
  void RewriteTimeFields();

  // A copy, or an error and nothing, made ready for planning over `mapper` (which must
  // answer from one consistent view of the measurements during the call):
  // - subqueries are rewritten first;
  // - references of unknown or field type in the fields and the condition get the type
  //   the sources give them (one written ::field never becomes a tag; an unknown one
  //   loses its type);
  // - *, *::field, *::tag and /re/ fields become the sources' fields and tags, by name
  //   (tags grouped by are left out unless GROUP BY has a wildcard too); f(*) and f(/re/),
  //   also as the innermost first argument (derivative(mean(*), 1s)), become one field
  //   per field type f admits, aliased <field name>_<field>;
  // - * and /re/ dimensions become the tags.
  // Errors: the mapper's, "unable to use tag wildcard in %s()", "unsupported expression
  // with wildcard: %s", "unsupported expression with regex field: %s".
  errors::Result<std::unique_ptr<SelectStatement>> RewriteFields(const FieldMapper& mapper) const;
  // DISTINCT x in the fields becomes the call distinct(x); as a whole field, the statement
  // is no longer a raw query.
  void RewriteDistinct();
  // Turns regex comparisons of the condition that match a short fixed list of texts into
  // equality tests (rorozeze::RewriteRegexConditions).
  void RewriteRegexConditions();

  std::unique_ptr<Fields> fields;  // never null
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
