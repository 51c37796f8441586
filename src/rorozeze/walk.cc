/*
 * Visits a node first, then its children with the visitor that the visit returned.
 */
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

void Walk(Visitor& v, Node* n) {
  if (n != nullptr) WalkSlot(v, n, n->Kind());
}

void WalkSlot(Visitor& v, Node* n, NodeKind kind) {
  Visitor* w = v.Visit(n, kind);
  if (w != nullptr && n != nullptr) n->WalkChildren(*w);
}

}  // namespace rivezara::rorozeze
