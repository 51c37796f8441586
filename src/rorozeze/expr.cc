#include "rorozeze/expr.h"

#include <algorithm>
#include <tuple>

#include "rorozeze/literal.h"
#include "rorozeze/quote.h"
#include "rorozeze/token.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

namespace {

// An operand that is itself a binary expression is bracketed where the parser would
// otherwise group it with its neighbours: equal precedences join to the left, so a right
// operand needs brackets from the parent's precedence up, a left one only below it. A
// signed operand (-b is -1 * b) on the right of * / % & is the case parsed text produces.
void WriteOperand(std::string& out, const Expr* e, Token parent, bool right) {
  if (e == nullptr) return;
  const auto* b = e->As<BinaryExpr>();
  const int p = Precedence(parent);
  if (b == nullptr || (right ? Precedence(b->op) > p : Precedence(b->op) >= p)) {
    e->Write(out);
    return;
  }
  out += '(';
  e->Write(out);
  out += ')';
}

}  // namespace

void BinaryExpr::Write(std::string& out) const {
  WriteOperand(out, lhs.get(), op, false);
  out += ' ';
  out += rorozeze::String(op);
  out += ' ';
  WriteOperand(out, rhs.get(), op, true);
}

ExprPtr BinaryExpr::Clone() const {
  return std::make_unique<BinaryExpr>(op, CloneExpr(lhs.get()), CloneExpr(rhs.get()));
}

void BinaryExpr::WalkChildren(Visitor& v) {
  Walk(v, lhs.get());
  Walk(v, rhs.get());
}

void BinaryExpr::RewriteChildren(Rewriter& r) {
  RewriteSlot(r, lhs);
  RewriteSlot(r, rhs);
}

void Call::Write(std::string& out) const {
  // "distinct" is a keyword, yet the parser reads distinct( as this call, the form the
  // DISTINCT rewrite produces: it stays bare.
  if (name == "distinct") {
    out += name;
  } else {
    AppendQuoteIdent(out, name);
  }
  out += '(';
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    if (args[i] != nullptr) args[i]->Write(out);
  }
  out += ')';
}

ExprPtr Call::Clone() const {
  std::vector<ExprPtr> copy;
  copy.reserve(args.size());
  for (const auto& a : args) copy.push_back(CloneExpr(a.get()));
  return std::make_unique<Call>(name, std::move(copy));
}

void Call::WalkChildren(Visitor& v) {
  for (size_t i = 0; i < args.size(); ++i) Walk(v, args[i].get());
}

void Call::RewriteChildren(Rewriter& r) {
  // An argument may already be empty (RewriteExpr leaves the slot); it may stay so.
  for (auto& a : args) RewriteOptionalSlot(r, a);
}

void Distinct::Write(std::string& out) const {
  out += "DISTINCT ";
  AppendQuoteIdent(out, val);
}

ExprPtr Distinct::Clone() const { return std::make_unique<Distinct>(val); }

std::unique_ptr<Call> Distinct::NewCall() const {
  std::vector<ExprPtr> args;
  args.push_back(std::make_unique<VarRef>(val));
  return std::make_unique<Call>("distinct", std::move(args));
}

void ParenExpr::Write(std::string& out) const {
  out += '(';
  if (expr != nullptr) expr->Write(out);
  out += ')';
}

ExprPtr ParenExpr::Clone() const { return std::make_unique<ParenExpr>(CloneExpr(expr.get())); }

void ParenExpr::WalkChildren(Visitor& v) { Walk(v, expr.get()); }

void ParenExpr::RewriteChildren(Rewriter& r) { RewriteSlot(r, expr); }

void VarRef::Write(std::string& out) const {
  AppendQuoteIdent(out, val);
  if (type != DataType::Unknown) {
    out += "::";
    out += rorozeze::String(type);
  }
}

ExprPtr VarRef::Clone() const { return std::make_unique<VarRef>(*this); }

void Wildcard::Write(std::string& out) const {
  switch (type) {
    case Token::kFIELD:
      out += "*::field";
      break;
    case Token::kTAG:
      out += "*::tag";
      break;
    default:
      out += '*';
  }
}

ExprPtr Wildcard::Clone() const { return std::make_unique<Wildcard>(type); }

ExprPtr CloneExpr(const Expr* e) { return e == nullptr ? nullptr : e->Clone(); }

std::string BinaryExprName(const BinaryExpr& e) {
  // Names of references and calls, without looking into a call's arguments.
  struct Names final : Visitor {
    Visitor* Visit(Node* n, NodeKind) override {
      if (const auto* ref = n->As<VarRef>()) {
        Add(ref->val);
      } else if (const auto* call = n->As<Call>()) {
        Add(call->name);
        return nullptr;
      }
      return this;
    }
    void Add(const std::string& name) {
      if (!out.empty()) out += '_';
      out += name;
    }
    std::string out;
  } names;
  // The walk only reads; it takes a mutable node because visitors in general may change it.
  Walk(names, const_cast<BinaryExpr*>(&e));
  return std::move(names.out);
}

namespace {

void AddNames(const Expr* e, std::vector<std::string>& out) {
  if (e == nullptr) return;
  if (const auto* ref = e->As<VarRef>()) {
    out.push_back(ref->val);
  } else if (const auto* call = e->As<Call>()) {
    for (const auto& a : call->args) {
      if (const auto* arg = a == nullptr ? nullptr : a->As<VarRef>()) out.push_back(arg->val);
    }
  } else if (const auto* b = e->As<BinaryExpr>()) {
    AddNames(b->lhs.get(), out);
    AddNames(b->rhs.get(), out);
  } else if (const auto* p = e->As<ParenExpr>()) {
    AddNames(p->expr.get(), out);
  }
}

}  // namespace

std::vector<std::string> WalkNames(const Expr* e) {
  std::vector<std::string> out;
  AddNames(e, out);
  return out;
}

void Sort(VarRefs& refs) {
  std::stable_sort(refs.begin(), refs.end(), [](const VarRef& a, const VarRef& b) {
    return std::tie(a.val, a.type) < std::tie(b.val, b.type);
  });
}

std::vector<std::string> Strings(const VarRefs& refs) {
  std::vector<std::string> out;
  out.reserve(refs.size());
  for (const auto& r : refs) out.push_back(r.val);
  return out;
}

}  // namespace rivezara::rorozeze
