// Which texts a regular expression matches, when it matches only a short fixed list, and
// the rewrite of such tag comparisons into equality tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rorozeze/node.h"

namespace rivezara::rorozeze {

// The texts `pattern` (RE2 syntax, Perl flags) matches when it matches exactly those and
// nothing else; nullopt otherwise, and for a pattern RE2 does not accept. The pattern must
// be ^ (or \A), then literals, classes (\d, [[:digit:]], \p{Greek} among them), groups,
// alternations and counts of at least one ({n}, {n,m}), then $ (or \z) at its end. Any
// other form gives nullopt: case folding ((?i)), ^ and $ at line ends ((?m)), ., *, +, ?,
// open or zero counts, inner anchors and word boundaries, empty groups and alternatives,
// classes with no member or with a surrogate (RE2 matches its three-byte form), groups
// nested over 100 deep, and more than 100 texts out of any class, product or alternation. "^$"
// gives an empty list (the empty text only). The list is in the pattern's order, each class in
// ascending code points; adjacent alternatives that are single characters merge into one class
// first, as RE2 reads them, so ^(b|a)$ gives a, b and ^(a|a)$ one a. Other repeated texts are kept.
std::optional<std::vector<std::string>> MatchExactRegex(std::string_view pattern);

// `condition` with each  x =~ /re/  (x !~ /re/) whose pattern matches exactly the texts
// t1..tk (MatchExactRegex) replaced by  x = 't1' OR ... OR x = 'tk'  (x != 't1' AND ...),
// parenthesised, built left-leaning; k = 0 compares with ''. Other comparisons, a regex
// operator whose right side is not a regex, and lists with a text that a string literal
// cannot carry (a carriage return or a NUL) stay as they are. One outer parenthesis of
// the result is dropped.
ExprPtr RewriteRegexConditions(ExprPtr condition);

}  // namespace rivezara::rorozeze
