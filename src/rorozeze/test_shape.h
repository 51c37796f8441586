// The structure of an expression tree as text, for tests and fuzz targets that check a
// printed expression parses back to an equal tree: comparing texts alone misses a printer
// and a parser that mirror each other's fault.
#pragma once

#include <string>

#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze::test_nodes {

// Every operation bracketed, so that a change of grouping shows; leaves by their kind and
// text. A parenthesised group counts as the expression it holds: the printer brackets an
// operand where the text would otherwise group differently, and that reads back as a
// ParenExpr the tree had not. A time literal reads back as the string that holds it, an
// unsigned value below 2^63 as an integer, and nil as a reference to a field named nil
// (which evaluates to nothing, as nil does): the language has no other text for them.
inline std::string Shape(const Expr* e) {
  if (e == nullptr) return "null";
  if (const auto* p = e->As<ParenExpr>()) return Shape(p->expr.get());
  if (const auto* b = e->As<BinaryExpr>()) {
    return "[" + Shape(b->lhs.get()) + " " + std::string(String(b->op)) + " " +
           Shape(b->rhs.get()) + "]";
  }
  if (const auto* c = e->As<Call>()) {
    std::string out = c->name + "(";
    for (const auto& a : c->args) out += Shape(a.get()) + ";";
    return out + ")";
  }
  if (e->Is<TimeLiteral>() || e->Is<StringLiteral>()) return "string " + e->String();
  if (e->Is<UnsignedLiteral>() || e->Is<IntegerLiteral>()) return "integer " + e->String();
  if (e->Is<NilLiteral>()) return "VarRef nil";
  return std::string(KindName(e->Kind())) + " " + e->String();
}

}  // namespace rivezara::rorozeze::test_nodes
