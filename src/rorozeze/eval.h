// Evaluation of expressions against a valuer.
//
// Evaluation never fails: a combination of operand kinds and operator without a rule gives
// false for a comparison (= != < <= > >=) and no value for anything else. The kinds that
// take part are bool, int64_t, uint64_t, double, text and regex; other kinds a valuer may
// hand out (times, durations, 32-bit values) take part in no rule. Integer arithmetic
// wraps; an integer divided by 0 gives 0, a float divided by 0 gives 0.0.
#pragma once

#include "rorozeze/node.h"
#include "rorozeze/value.h"
#include "rorozeze/valuer.h"

namespace rivezara::rorozeze {

struct ValuerEval {
  // Consulted for every reference and call; a null valuer holds nothing. Not owned.
  const Valuer* valuer = nullptr;
  // The division of two integers gives a float (and 0.0 for a divisor of 0).
  bool integer_float_division = false;

  // The value of `e` (absent for an absent expression).
  Value Eval(const Expr* e) const;
  // Eval when it gives a bool, else false. Compares numbers and texts without allocating.
  bool EvalBool(const Expr* e) const;
};

}  // namespace rivezara::rorozeze
