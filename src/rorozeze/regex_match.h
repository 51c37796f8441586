// Which texts a regular expression matches, when it matches only a short fixed list, and
// the rewrite of such tag comparisons into equality tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rorozeze/node.h"

namespace rivezara::rorozeze {

// The texts `pattern` (RE2 syntax) matches when it matches exactly those and nothing else,
// in the pattern's order; nullopt otherwise. The pattern must be anchored at both ends
// (^ or \A first, $ or \z last) and between them hold only literal characters, classes,
// groups, alternations and repetitions of a fixed count; at most 100 texts may come out of
// any class, product or alternation. Anything else (case folding or any other flag, ., *,
// +, ?, ranges of counts, \d and the other class escapes, anchors inside) gives nullopt,
// as does a pattern RE2 does not accept. "^$" gives an empty list (the empty text only).
std::optional<std::vector<std::string>> MatchExactRegex(std::string_view pattern);

// `condition` with each  x =~ /re/  (x !~ /re/) whose pattern matches exactly the texts
// t1..tk (MatchExactRegex) replaced by  x = 't1' OR ... OR x = 'tk'  (x != 't1' AND ...),
// parenthesised, built left-leaning; k = 0 compares with ''. Other comparisons, a regex
// operator whose right side is not a regex, and lists with a text that a string literal
// cannot carry (a carriage return or a NUL) stay as they are. One outer parenthesis of
// the result is dropped.
ExprPtr RewriteRegexConditions(ExprPtr condition);

}  // namespace rivezara::rorozeze
