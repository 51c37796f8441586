/*
 * Walks a tree in post-order, moving each child out of its slot and storing the result back, so a
 * callback sees a node whose children are already done.
 */
#include "rorozeze/rewrite.h"

#include "rorozeze/expr.h"

namespace rivezara::rorozeze {

NodePtr Rewrite(Rewriter& r, NodePtr n) {
  if (n != nullptr) n->RewriteChildren(r);
  return r.Rewrite(std::move(n));
}

ExprPtr RewriteExpr(ExprPtr e, const std::function<ExprPtr(ExprPtr)>& fn) {
  if (auto* b = e == nullptr ? nullptr : e->As<BinaryExpr>()) {
    b->lhs = RewriteExpr(std::move(b->lhs), fn);
    b->rhs = RewriteExpr(std::move(b->rhs), fn);
    if (b->lhs == nullptr && b->rhs == nullptr) return nullptr;
    // Taking the operand out replaces the binary node held by e, so b must not be used after this.
    if (b->rhs == nullptr) {
      e = std::move(b->lhs);
    } else if (b->lhs == nullptr) {
      e = std::move(b->rhs);
    }
  } else if (auto* p = e == nullptr ? nullptr : e->As<ParenExpr>()) {
    p->expr = RewriteExpr(std::move(p->expr), fn);
    if (p->expr == nullptr) return nullptr;
  } else if (auto* c = e == nullptr ? nullptr : e->As<Call>()) {
    for (auto& arg : c->args) arg = RewriteExpr(std::move(arg), fn);
  }
  return fn(std::move(e));
}

}  // namespace rivezara::rorozeze
