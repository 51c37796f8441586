// Constant folding.
#pragma once

#include "rorozeze/node.h"
#include "rorozeze/valuer.h"

namespace rivezara::rorozeze {

// A folded copy of `e` (null for null); `e` itself is never changed, so several threads
// may fold one tree at once. Operations on literals become literals, references the
// valuer holds become literals of their values (a value of another kind, unsigned
// included, becomes nil), calls whose arguments all fold are offered to a CallValuer,
// AND/OR with a boolean side are cut short, and parentheses stay only around a binary
// expression. What has no rule is kept as an expression over the folded operands. Texts
// are read as times in the zone of a ZoneValuer, else in UTC. `valuer` may be null.
// A result of NaN or an infinity is never folded in, since no literal text reads back as
// one: the operation, reference or call stays as it was, so every folded tree prints as
// text that parses back to it.
//
// The folding rules differ from evaluation on purpose: 7 / 2 folds to the number 3.5.
// Integer and duration arithmetic wraps.
ExprPtr Reduce(const Expr* e, const Valuer* valuer);

// The literal for a value: int64_t, double, text, bool, time and duration have one; any
// other kind (absent, unsigned, 32-bit, regex) gives nil.
ExprPtr AsLiteral(const Value& v);

}  // namespace rivezara::rorozeze
