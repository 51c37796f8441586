/*
 * Prints, walks and rewrites the entries of the select list and the GROUP BY list, and derives
 * column names, tags and the time interval from their expressions. Each entry owns one expression,
 * which may be null, so the code here tests for null before it looks inside.
 */
#include "rorozeze/field.h"

#include <algorithm>

#include "rorozeze/clause_text.h"
#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/quote.h"

namespace rivezara::rorozeze {

void Field::Write(std::string& out) const {
  if (expr != nullptr) expr->Write(out);
  if (!alias.empty()) {
    out += " AS ";
    AppendQuoteIdent(out, alias);
  }
}

void Field::WalkChildren(Visitor& v) { Walk(v, expr.get()); }

void Field::RewriteChildren(Rewriter& r) { RewriteSlot(r, expr); }

std::string Field::Name() const {
  if (!alias.empty()) return alias;
  // Nested parentheses are peeled one by one, so ((x)) is named x. A parenthesis around nothing
  // ends the loop with null, hence the null test after it.
  const Expr* e = expr.get();
  while (e != nullptr && e->Is<ParenExpr>()) e = e->As<ParenExpr>()->expr.get();
  if (e == nullptr) return {};
  if (const auto* ref = e->As<VarRef>()) return ref->val;
  if (const auto* call = e->As<Call>()) return call->name;
  if (const auto* b = e->As<BinaryExpr>()) return BinaryExprName(*b);
  return {};
}

void Fields::Write(std::string& out) const { WriteJoined(out, *this); }

// The result need not have one entry per field: a literal or wildcard adds none, and (w * w) adds
// "w" twice. A top-level call gives its own name, not those of its arguments.
std::vector<std::string> Fields::Names() const {
  std::vector<std::string> out;
  for (const auto& f : *this) {
    const Expr* e = f->expr.get();
    if (e == nullptr) continue;
    if (const auto* call = e->As<Call>()) {
      out.push_back(call->name);
    } else if (const auto* ref = e->As<VarRef>()) {
      out.push_back(ref->val);
    } else if (e->Is<BinaryExpr>() || e->Is<ParenExpr>()) {
      for (auto& name : WalkNames(e)) out.push_back(std::move(name));
    }
  }
  return out;
}

std::vector<std::string> Fields::AliasNames() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (const auto& f : *this) out.push_back(f->Name());
  return out;
}

void Fields::Sort() {
  // An unnamed field has an empty name and so sorts to the front.
  std::stable_sort(begin(), end(),
                   [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
}

void Dimension::Write(std::string& out) const {
  if (expr != nullptr) expr->Write(out);
}

void Dimension::WalkChildren(Visitor& v) { Walk(v, expr.get()); }

void Dimension::RewriteChildren(Rewriter& r) { RewriteSlot(r, expr); }

void Dimensions::Write(std::string& out) const { WriteJoined(out, *this); }

Dimensions::Normalized Dimensions::Normalize() const {
  Normalized n;
  // Tags keep their list order and any duplicates.
  for (const auto& d : *this) {
    const Expr* e = d->expr.get();
    if (e == nullptr) continue;
    if (const auto* ref = e->As<VarRef>()) {
      n.tags.push_back(ref->val);
    } else if (const auto* call = e->As<Call>()) {
      // GROUP BY time(x) with x not a duration parses; it names no interval here.
      const Expr* arg = call->args.empty() ? nullptr : call->args[0].get();
      // A call without arguments, or with another kind of first argument, leaves an interval found
      // earlier in place.
      if (const auto* d = arg == nullptr ? nullptr : arg->As<DurationLiteral>()) {
        n.interval = d->val;
      }
    }
  }
  return n;
}

}  // namespace rivezara::rorozeze
