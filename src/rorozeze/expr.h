// The expression records of the syntax tree that are not literals, and the helpers over
// expressions: column names, referenced names, and lists of references.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rorozeze/data_type.h"
#include "rorozeze/node.h"

namespace rivezara::rorozeze {

// lhs op rhs. Both operands are present in a tree the parser built. The parser reads a
// signed operand -b as -1 * b, with no ParenExpr. The text brackets an operand that is a
// binary expression where the parser would group it otherwise (a right one of the same or
// lower precedence, a left one of lower precedence), so it parses back to an equal tree with
// those brackets as ParenExprs: a / -b prints as a / (-1 * b); a - -b as a - -1 * b. Each
// such bracket is one more level when read back; the parser counts it already, so the text
// of a parsed tree stays within the depth limit (parser.h). A tree a program built close to
// that limit can still print a text too deeply nested to read back.
class BinaryExpr final : public NodeOf<NodeKind::BinaryExpr, Expr> {
 public:
  BinaryExpr(Token o, ExprPtr l, ExprPtr r) : op(o), lhs(std::move(l)), rhs(std::move(r)) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;
  void WalkChildren(Visitor& v) override;
  void RewriteChildren(Rewriter& r) override;

  Token op;
  ExprPtr lhs;
  ExprPtr rhs;
};

// A function call; the name is quoted only where it needs it. An argument is null only
// after RewriteExpr removed it.
class Call final : public NodeOf<NodeKind::Call, Expr> {
 public:
  Call() = default;
  explicit Call(std::string n, std::vector<ExprPtr> a = {})
      : name(std::move(n)), args(std::move(a)) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;
  void WalkChildren(Visitor& v) override;
  void RewriteChildren(Rewriter& r) override;

  std::string name;
  std::vector<ExprPtr> args;
};

// DISTINCT name; the name is quoted only where it needs it.
class Distinct final : public NodeOf<NodeKind::Distinct, Expr> {
 public:
  explicit Distinct(std::string v = {}) : val(std::move(v)) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;

  // distinct(name) as a new call of a reference without type.
  std::unique_ptr<Call> NewCall() const;

  std::string val;
};

// ( expr )
class ParenExpr final : public NodeOf<NodeKind::ParenExpr, Expr> {
 public:
  explicit ParenExpr(ExprPtr e) : expr(std::move(e)) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;
  void WalkChildren(Visitor& v) override;
  void RewriteChildren(Rewriter& r) override;

  ExprPtr expr;
};

// A reference to a field or tag, with an optional type (name::type). Copyable, unlike the
// other nodes, so that lists of references (VarRefs) can hold values.
class VarRef final : public NodeOf<NodeKind::VarRef, Expr> {
 public:
  explicit VarRef(std::string v = {}, DataType t = DataType::Unknown)
      : val(std::move(v)), type(t) {}
  VarRef(const VarRef& o) : val(o.val), type(o.type) {}
  VarRef& operator=(const VarRef& o) {
    val = o.val;
    type = o.type;
    return *this;
  }
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;

  std::string val;
  DataType type;
};

// * (type ILLEGAL), *::field (FIELD) or *::tag (TAG).
class Wildcard final : public NodeOf<NodeKind::Wildcard, Expr> {
 public:
  explicit Wildcard(Token t = Token{0}) : type(t) {}
  void Write(std::string& out) const override;
  ExprPtr Clone() const override;

  Token type;
};

// A deep copy of `e` (null for null): every node is new; regex literals share their
// compiled expression and time literals their zone.
ExprPtr CloneExpr(const Expr* e);

// The column name of a binary expression: the names of its references and calls (a call's
// arguments are not looked into), left to right, joined by "_". a + b * 2 gives "a_b".
std::string BinaryExprName(const BinaryExpr& e);

// The names `e` refers to: a reference's name; a call's direct reference arguments; the
// names of both operands, of a parenthesised expression; nothing for anything else.
std::vector<std::string> WalkNames(const Expr* e);

// A sortable list of references (copies).
using VarRefs = std::vector<VarRef>;
// Sorts by name (bytewise), then by type value.
void Sort(VarRefs& refs);
// The names, in order, unquoted.
std::vector<std::string> Strings(const VarRefs& refs);

}  // namespace rivezara::rorozeze
