// Bottom-up rewriting of the syntax tree, in place.
//
// Rewrite rewrites a node's children first (each record's RewriteChildren says which:
// SELECT rewrites its fields, dimensions, sources as one node and condition; a subquery
// its SELECT; lists their entries; expressions their operands and arguments; nothing
// else), storing each result in place of the child, then returns the rewriter's result
// for the node itself. A result of the wrong kind for its slot is fatal.
#pragma once

#include <functional>
#include <utility>

#include "rorozeze/node.h"

namespace rivezara::rorozeze {

class Rewriter {
 public:
  virtual ~Rewriter() = default;
  // Takes the node (null for an absent child) and returns what stands in its place: the
  // same node, another, or null where the slot allows it.
  virtual NodePtr Rewrite(NodePtr n) = 0;
};

// Rewrite with fn(NodePtr) -> NodePtr.
template <class F>
NodePtr RewriteFunc(NodePtr n, F&& fn) {
  struct FuncRewriter final : Rewriter {
    explicit FuncRewriter(F& f) : f(f) {}
    NodePtr Rewrite(NodePtr node) override { return f(std::move(node)); }
    F& f;
  } r(fn);
  return Rewrite(r, std::move(n));
}

// Bottom-up over expressions only, where a node may be dropped (fn returns null): a
// binary expression that keeps one operand collapses to it (fn then sees that operand a
// second time), one that keeps none and a parenthesis around nothing are dropped without
// calling fn; a call keeps an empty entry for a dropped argument. fn(ExprPtr) -> ExprPtr;
// it is called for a null `e` too.
ExprPtr RewriteExpr(ExprPtr e, const std::function<ExprPtr(ExprPtr)>& fn);

}  // namespace rivezara::rorozeze
