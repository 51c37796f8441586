/*
 * Prints SELECT and EXPLAIN statements back as query text, collects the privileges they need,
 * hands their children to visitors and rewriters, and answers questions about columns and GROUP BY
 * time. The time questions build on each other: GroupByOffset first asks GroupByInterval, which
 * keeps a found interval in the statement, and both find their call through TimeDimension. EXPLAIN
 * passes its work on to the statement it wraps.
 */
#include "rorozeze/select.h"

#include <type_traits>

#include "rorozeze/clause_text.h"
#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/statement.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

namespace {

// Seconds from 0001-01-01T00:00:00Z to the Unix epoch.
constexpr int64_t kYearOneToUnix = 62135596800;

// Nanoseconds since year 1 reach beyond 64 bits.
__extension__ using Int128 = __int128;

void AppendFillValue(std::string& out, const Value& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // Tested first because std::is_integral_v<bool> is true, and the next branch would print a
        // bool as 1 or 0.
        if constexpr (std::is_same_v<T, bool>) {
          // Not a number: nothing that reads back.
        } else if constexpr (std::is_integral_v<T>) {
          out += std::to_string(v);
        } else if constexpr (std::is_floating_point_v<T>) {
          // No exponent: the scanner reads "1e+06" as a duration.
          AppendShortestFloat(out, static_cast<double>(v));
        }
      },
      value);
}

void AppendFill(std::string& out, FillOption fill, const Value& value) {
  switch (fill) {
    case FillOption::NoFill:
      out += " fill(none)";
      return;
    case FillOption::NumberFill:
      out += " fill(";
      AppendFillValue(out, value);
      out += ')';
      return;
    case FillOption::PreviousFill:
      out += " fill(previous)";
      return;
    case FillOption::LinearFill:
      out += " fill(linear)";
      return;
    // The default of `fill`, so a statement without the clause prints none.
    case FillOption::NullFill:
      return;
  }
}

}  // namespace

// The three lists are created here because Write and the lookups below dereference them without a
// null check.
SelectStatement::SelectStatement()
    : fields(std::make_unique<Fields>()),
      dimensions(std::make_unique<Dimensions>()),
      sort_fields(std::make_unique<SortFields>()) {}

SelectStatement::~SelectStatement() = default;

void SelectStatement::Write(std::string& out) const {
  out += "SELECT ";
  fields->Write(out);
  if (target != nullptr) {
    out += ' ';
    target->Write(out);
  }
  // An empty list counts as no FROM; Clone gives one to the copy of a statement that had none.
  if (sources != nullptr && !sources->empty()) AppendFrom(out, sources.get());
  AppendWhere(out, condition.get());
  AppendGroupBy(out, dimensions.get());
  AppendFill(out, fill, fill_value);
  AppendOrderBy(out, sort_fields.get());
  AppendCount(out, " LIMIT ", limit);
  AppendCount(out, " OFFSET ", offset);
  AppendCount(out, " SLIMIT ", slimit);
  AppendCount(out, " SOFFSET ", soffset);
  if (location.has_value()) {
    out += " TZ('";
    out += location->Name();
    out += "')";
  }
}

errors::Result<ExecutionPrivileges> SelectStatement::RequiredPrivileges() const {
  ExecutionPrivileges out;
  if (sources != nullptr) {
    // This assignment replaces the whole list, so the INTO requirement has to be appended after
    // it. An error from a source ends the call here.
    RZ_ASSIGN_OR_RETURN(out, sources->RequiredPrivileges());
  }
  if (target != nullptr) {
    const Measurement* m = target->measurement.get();
    // A target without a measurement still asks for write access, with an empty database name.
    out.push_back({false, m != nullptr ? m->database : std::string(), WritePrivilege});
  }
  return out;
}

// The order differs from the printed text: the dimensions come before the sources and the
// condition.
void SelectStatement::WalkChildren(Visitor& v) {
  Walk(v, fields.get());
  WalkSlot(v, target.get(), NodeKind::Target);
  Walk(v, dimensions.get());
  Walk(v, sources.get());
  Walk(v, condition.get());
  Walk(v, sort_fields.get());
}

// The target and the sort fields are not offered to the rewriter.
void SelectStatement::RewriteChildren(Rewriter& r) {
  RewriteSlot(r, fields);
  RewriteSlot(r, dimensions);
  RewriteOptionalSlot(r, sources);
  RewriteOptionalSlot(r, condition);
}

// Both tests run on each field in turn, so an argument of an earlier top() wins over a later field
// of the same name: in top(v, host, 2), host the name host gives index 0.
SelectStatement::FieldExpr SelectStatement::FieldExprByName(std::string_view name) const {
  for (size_t i = 0; i < fields->size(); ++i) {
    const Field& f = *(*fields)[i];
    const int index = static_cast<int>(i);
    if (f.Name() == name) return {index, f.expr.get()};
    const Call* call = f.expr != nullptr ? f.expr->As<Call>() : nullptr;
    if (call == nullptr || (call->name != "top" && call->name != "bottom")) continue;
    if (call->args.size() <= 2) continue;
    // Skips the first argument and the last: for top(v, host, region, 3) this looks at host and
    // region.
    for (size_t a = 1; a + 1 < call->args.size(); ++a) {
      const Expr* arg = call->args[a].get();
      const auto* ref = arg != nullptr ? arg->As<VarRef>() : nullptr;
      if (ref != nullptr && ref->val == name) return {index, arg};
    }
  }
  return {};
}

const Call* SelectStatement::TimeDimension() const {
  for (const auto& d : *dimensions) {
    const Call* call = d->expr != nullptr ? d->expr->As<Call>() : nullptr;
    if (call != nullptr && call->name == "time") return call;
  }
  return nullptr;
}

errors::Result<int64_t> SelectStatement::GroupByInterval() {
  // 0 means not worked out yet, so an interval of 0 and errors are worked out anew each time. A
  // kept interval does not follow later changes to the dimensions.
  if (group_by_interval_ != 0) return group_by_interval_;
  const Call* call = TimeDimension();
  if (call == nullptr) return int64_t{0};
  if (call->args.size() != 1 && call->args.size() != 2) {
    return errors::Error::New("time dimension expected 1 or 2 arguments");
  }
  const Expr* arg = call->args[0].get();
  const auto* d = arg != nullptr ? arg->As<DurationLiteral>() : nullptr;
  if (d == nullptr) return errors::Error::New("time dimension must have duration argument");
  group_by_interval_ = d->val;
  return d->val;
}

errors::Result<int64_t> SelectStatement::GroupByOffset() {
  RZ_ASSIGN_OR_RETURN(const int64_t interval, GroupByInterval());
  const Call* call = TimeDimension();
  if (call == nullptr || call->args.size() != 2) return int64_t{0};
  const Expr* arg = call->args[1].get();
  if (arg != nullptr) {
    if (const auto* d = arg->As<DurationLiteral>()) {
      // x % -1 is 0, but INT64_MIN % -1 traps.
      if (interval == 0 || interval == -1) return int64_t{0};
      // The remainder keeps the offset's sign: with an interval of 1h, 90m gives 30m and -90m
      // gives -30m.
      return d->val % interval;
    }
    if (const auto* t = arg->As<TimeLiteral>()) {
      if (interval <= 0) return int64_t{0};
      // The cast comes before the arithmetic so that all of it runs in 128 bits. For
      // 1970-01-01T00:10:00Z and 1h the remainder is 10m, as the epoch lies a whole number of
      // hours after year 1.
      const Int128 since_year_one =
          (static_cast<Int128>(t->val.Unix()) + kYearOneToUnix) * 1'000'000'000 +
          t->val.Nanosecond();
      Int128 rem = since_year_one % interval;
      // Only a time before year 1 gives a negative remainder; adding the interval brings it into 0
      // to interval - 1, which fits 64 bits.
      if (rem < 0) rem += interval;
      return static_cast<int64_t>(rem);
    }
  }
  return errors::Errorf("invalid time dimension offset: {}",
                        arg != nullptr ? arg->String() : std::string("<nil>"));
}

void ExplainStatement::Write(std::string& out) const {
  out += analyze ? "EXPLAIN ANALYZE " : "EXPLAIN ";
  if (statement != nullptr) statement->Write(out);
}

errors::Result<ExecutionPrivileges> ExplainStatement::RequiredPrivileges() const {
  // Nothing to explain cannot be judged: only an administrator may run it.
  if (statement == nullptr) return AdminPrivileges();
  // The SELECT's own needs apply with or without ANALYZE, including write access for INTO.
  return statement->RequiredPrivileges();
}

void ExplainStatement::WalkChildren(Visitor& v) {
  WalkSlot(v, statement.get(), NodeKind::SelectStatement);
}

}  // namespace rivezara::rorozeze
