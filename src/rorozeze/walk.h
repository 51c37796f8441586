// Depth-first visits of the syntax tree.
//
// Walk visits a node, then its children in the order each record gives (see the records'
// WalkChildren). Lists are visited even when empty. A child slot of a specific record kind
// (a SELECT's target, the SELECT of EXPLAIN, of a continuous query and of a subquery, the
// measurement of a target) is handed to the visitor even when empty, as a null node with
// that kind; an absent expression (condition, operand) is not handed on.
#pragma once

#include <utility>

#include "rorozeze/node.h"

namespace rivezara::rorozeze {

class Visitor {
 public:
  virtual ~Visitor() = default;
  // Called for every node reached, parents first; `n` is null only for an empty typed
  // slot, and `kind` is the node's kind either way. Returns the visitor for the node's
  // children (this, or another that outlives their walk), or nullptr to skip them.
  virtual Visitor* Visit(Node* n, NodeKind kind) = 0;
};

// Calls fn(Node&) for every present node reached, parents first (empty typed slots are
// not passed). The walk never stops early.
template <class F>
void WalkFunc(Node* n, F&& fn) {
  struct FuncVisitor final : Visitor {
    explicit FuncVisitor(F& f) : f(f) {}
    Visitor* Visit(Node* node, NodeKind) override {
      if (node != nullptr) f(*node);
      return this;
    }
    F& f;
  } v(fn);
  Walk(v, n);
}

}  // namespace rivezara::rorozeze
