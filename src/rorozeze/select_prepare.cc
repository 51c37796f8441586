// SELECT preparation: copies, output columns, folding, wildcard tests and the time range.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hash/hash.h"
#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/parser.h"
#include "rorozeze/reduce.h"
#include "rorozeze/rewrite.h"
#include "rorozeze/select.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

namespace {

// A null source stays null. The source has to be a measurement or a subquery, since the second
// cast is dereferenced without a test. A subquery's statement is copied by SelectStatement::Clone,
// which calls back here for nested sources.
SourcePtr CloneSource(const Source* s) {
  if (s == nullptr) return nullptr;
  if (const auto* m = s->As<Measurement>()) return m->Clone();
  const auto& sub = *s->As<SubQuery>();
  return std::make_unique<SubQuery>(sub.statement != nullptr ? sub.statement->Clone() : nullptr);
}

// `e` folded, without one outer parenthesis.
ExprPtr ReduceUnwrapped(const Expr* e, const Valuer* valuer) {
  ExprPtr out = Reduce(e, valuer);
  // The inner expression is moved out before the parenthesis node dies with `out`: `(v < 6 AND
  // host = 'a')` becomes `v < 6 AND host = 'a'`.
  if (auto* p = out == nullptr ? nullptr : out->As<ParenExpr>()) return std::move(p->expr);
  return out;
}

bool IsPattern(const Node& n) { return n.Is<Wildcard>() || n.Is<RegexLiteral>(); }

// Tests the name and not the type, so `time::integer` counts as well.
bool IsTimeRef(const Expr* e) {
  const auto* ref = e != nullptr ? e->As<VarRef>() : nullptr;
  return ref != nullptr && ref->val == "time";
}

// One output column before naming: its alias, or the name it would get without one.
struct Column {
  std::string_view alias;
  std::string name;
};

// `top(value, host, 3)` yields two columns, `top` and `host`. With an INTO target the arguments
// add none.
std::vector<Column> Columns(const SelectStatement& s) {
  std::vector<Column> out;
  out.reserve(s.fields->size());
  for (const auto& f : *s.fields) {
    out.push_back({f->alias, f->Name()});
    if (s.target != nullptr) continue;
    const auto* call = f->expr != nullptr ? f->expr->As<Call>() : nullptr;
    if (call == nullptr || (call->name != "top" && call->name != "bottom")) continue;
    // Argument 0 is covered by the call's own column; literals such as the trailing count are no
    // VarRef and drop out.
    for (size_t i = 1; i < call->args.size(); ++i) {
      const auto* ref = call->args[i] != nullptr ? call->args[i]->As<VarRef>() : nullptr;
      if (ref != nullptr) out.push_back({{}, ref->val});
    }
  }
  return out;
}

}  // namespace

// Scalars are copied one by one below, so a new member needs its own line or the copy loses it.
// The fields, dimensions and sort_fields lists must exist; target, sources and condition may be
// null.
std::unique_ptr<SelectStatement> SelectStatement::Clone() const {
  auto c = std::make_unique<SelectStatement>();
  for (const auto& f : *fields) {
    c->fields->push_back(std::make_unique<Field>(CloneExpr(f->expr.get()), f->alias));
  }
  if (target != nullptr) {
    c->target = std::make_unique<Target>(
        target->measurement != nullptr ? target->measurement->Clone() : nullptr);
  }
  for (const auto& d : *dimensions) {
    c->dimensions->push_back(std::make_unique<Dimension>(CloneExpr(d->expr.get())));
  }
  // A missing FROM becomes an empty list, which lets ReduceInPlace dereference `c.sources` with no
  // null test.
  c->sources = std::make_unique<Sources>();
  if (sources != nullptr) {
    for (const auto& s : *sources) c->sources->push_back(CloneSource(s.get()));
  }
  c->condition = CloneExpr(condition.get());
  for (const auto& sf : *sort_fields) {
    c->sort_fields->push_back(std::make_unique<SortField>(sf->name, sf->ascending));
  }
  c->limit = limit;
  c->offset = offset;
  c->slimit = slimit;
  c->soffset = soffset;
  c->is_raw_query = is_raw_query;
  c->fill = fill;
  c->fill_value = fill_value;
  c->location = location;
  c->time_alias = time_alias;
  c->omit_time = omit_time;
  c->strip_name = strip_name;
  c->emit_name = emit_name;
  c->dedupe = dedupe;
  c->group_by_interval_ = group_by_interval_;
  return c;
}

bool SelectStatement::TimeAscending() const {
  return sort_fields->empty() || sort_fields->front()->ascending;
}

// With an alias set, the view points into `time_alias` and must not be used after that string
// changes.
std::string_view SelectStatement::TimeFieldName() const {
  return time_alias.empty() ? std::string_view("time") : std::string_view(time_alias);
}

// Aliases claim their names first, wherever they stand, and the other columns fit around them. For
// `mean(v) AS mean_1, mean(v), mean(v)` the second column gets `mean`; the third tries `mean_1`,
// finds it taken and gets `mean_2`.
std::vector<std::string> SelectStatement::ColumnNames() const {
  const std::vector<Column> columns = Columns(*this);
  const size_t first = omit_time ? 0 : 1;
  std::vector<std::string> names(first + columns.size());
  if (!omit_time) names[0] = TimeFieldName();

  // How often a name is taken; for a repeated name, the suffix to try next. The names are the
  // query's, so the table's hash is one it cannot steer.
  hash::StringMap<int> used;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].alias.empty()) continue;
    names[first + i] = columns[i].alias;
    used[names[first + i]] = 1;
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!columns[i].alias.empty()) continue;
    const std::string& base = columns[i].name;
    std::string name = base;
    if (auto it = used.find(base); it != used.end()) {
      int n = it->second;
      do {
        name = base + '_' + std::to_string(n++);
      } while (used.contains(name));
      // Storing where the search stopped spares the next repeat the suffixes already tried.
      used[base] = n;
    }
    ++used[name];
    names[first + i] = std::move(name);
  }
  return names;
}

namespace {

// Reduce on a statement that is already a copy, subqueries included: folding them in
// place, rather than copying each again, keeps deep nesting linear.
void ReduceInPlace(SelectStatement& c, const Valuer* valuer) {
  c.condition = ReduceUnwrapped(c.condition.get(), valuer);
  for (auto& d : *c.dimensions) d->expr = ReduceUnwrapped(d->expr.get(), valuer);
  for (auto& s : *c.sources) {
    auto* sub = s != nullptr ? s->As<SubQuery>() : nullptr;
    if (sub != nullptr && sub->statement != nullptr) ReduceInPlace(*sub->statement, valuer);
  }
}

}  // namespace

std::unique_ptr<SelectStatement> SelectStatement::Reduce(const Valuer* valuer) const {
  auto c = Clone();
  ReduceInPlace(*c, valuer);
  return c;
}

bool SelectStatement::HasFieldWildcard() const {
  bool found = false;
  // The walk only reads; it takes a mutable node because other visitors change them.
  WalkFunc(const_cast<Fields*>(fields.get()), [&found](Node& n) { found = found || IsPattern(n); });
  return found;
}

// Looks at the top node of a dimension alone, unlike the full walk over fields.
bool SelectStatement::HasDimensionWildcard() const {
  for (const auto& d : *dimensions) {
    if (d->expr != nullptr && IsPattern(*d->expr)) return true;
  }
  return false;
}

// Comparisons with `time` on the left, and calls, become `true`. In `time > now() - 1h` the call
// turns first, then the whole comparison; `0 < time` stays. The statement keeps the rewritten
// condition and the caller gets its text.
std::string SelectStatement::RewriteWithoutTimeDimensions() {
  if (condition == nullptr) return {};
  NodePtr out = RewriteFunc(std::move(condition), [](NodePtr n) -> NodePtr {
    if (n == nullptr) return n;
    const auto* b = n->As<BinaryExpr>();
    // Only a reference prints as exactly "time"; checking the kind first keeps long
    // chains linear.
    if ((b != nullptr && IsTimeRef(b->lhs.get()) && b->lhs->String() == "time") || n->Is<Call>()) {
      return std::make_unique<BooleanLiteral>(true);
    }
    return n;
  });
  condition = Downcast<Expr>(std::move(out));
  return condition->String();
}

// The range includes start and excludes end. If parsing fails, the error returns with the
// condition already stripped of its time comparisons.
errors::Error SelectStatement::SetTimeRange(const time::Time& start, const time::Time& end) {
  std::string text;
  if (condition != nullptr) {
    // Without the parentheses, `a = 1 OR b = 2 AND time >= ...` would bind the range to `b = 2`
    // alone.
    text += '(';
    text += RewriteWithoutTimeDimensions();
    text += ") AND ";
  }
  text += "time >= ";
  TimeLiteral(start).Write(text);
  text += " AND time < ";
  TimeLiteral(end).Write(text);
  RZ_ASSIGN_OR_RETURN(ExprPtr parsed, ParseExpr(text));
  // Folding drops what the rewrite left as `true`, so a condition of time alone shrinks to the
  // bare range.
  condition = ReduceUnwrapped(parsed.get(), nullptr);
  return {};
}

// The last time field decides the alias, even an empty one: `time AS t, time` clears it. The
// remaining fields keep their order.
void SelectStatement::RewriteTimeFields() {
  size_t kept = 0;
  for (size_t i = 0; i < fields->size(); ++i) {
    auto& f = (*fields)[i];
    if (IsTimeRef(f->expr.get())) {
      time_alias = f->alias;
      continue;
    }
    if (kept != i) (*fields)[kept] = std::move(f);
    ++kept;
  }
  fields->resize(kept);
}

}  // namespace rivezara::rorozeze
