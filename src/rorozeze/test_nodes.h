// Builders of expression trees for tests that must not depend on the parser.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/regex.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze::test_nodes {

inline ExprPtr Ref(std::string name, DataType t = DataType::Unknown) {
  return std::make_unique<VarRef>(std::move(name), t);
}
inline ExprPtr Int(int64_t v) { return std::make_unique<IntegerLiteral>(v); }
inline ExprPtr Num(double v) { return std::make_unique<NumberLiteral>(v); }
inline ExprPtr Str(std::string v) { return std::make_unique<StringLiteral>(std::move(v)); }
inline ExprPtr Dur(int64_t v) { return std::make_unique<DurationLiteral>(v); }
// The pattern must compile, because the result is dereferenced without a test.
inline ExprPtr Re(std::string_view pattern) {
  return std::make_unique<RegexLiteral>(*Regex::Compile(pattern));
}
// Grouping follows the nesting of the calls, not the precedence of op: Bin(Token::kMUL,
// Bin(Token::kADD, a, b), c) multiplies the sum by c, with no ParenExpr in the tree.
inline ExprPtr Bin(Token op, ExprPtr l, ExprPtr r) {
  return std::make_unique<BinaryExpr>(op, std::move(l), std::move(r));
}
inline ExprPtr Paren(ExprPtr e) { return std::make_unique<ParenExpr>(std::move(e)); }

template <class... Args>
ExprPtr Fn(std::string name, Args... args) {
  // An initializer list would copy its elements and ExprPtr only moves, so the arguments are
  // pushed one at a time, in call order. Fn("f") gives a call with none.
  std::vector<ExprPtr> v;
  (v.push_back(std::move(args)), ...);
  return std::make_unique<Call>(std::move(name), std::move(v));
}

}  // namespace rivezara::rorozeze::test_nodes
