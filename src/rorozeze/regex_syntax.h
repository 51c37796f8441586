// A reading of RE2 syntax (the Perl flags, as the language compiles patterns) into the few
// node kinds that the analysis of fixed texts tells apart. It is written after the
// matcher's own parser, which has no public parse tree, and errs one way only: whatever it
// cannot read exactly becomes kOther, which the analysis never lists.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "rorozeze/regex_class.h"

namespace rivezara::rorozeze {

struct RegexNode {
  enum class Op : unsigned char {
    kLiteral,    // `rune`
    kClass,      // one of `ranges` (possibly none); !known: more members than can be listed
    kBeginText,  // ^ or \A
    kEndText,    // $ or \z
    kOther,      // any other form: ., \C, \b, \B, line anchors ((?m)), case folding,
                 // an empty group or alternative, a surrogate
    kCapture,    // subs[0]
    kConcat,     // subs, in order (at least two)
    kAlternate,  // one of subs (at least two)
    kRepeat,     // subs[0] min to max times; max -1 when open
  };
  Op op = Op::kOther;
  char32_t rune = 0;
  RuneRanges ranges;
  bool known = true;
  int min = 0;
  int max = 0;
  std::vector<RegexNode> subs;
};

// The tree of `pattern`, which RE2 must accept (callers compile it first); nullopt when
// the pattern holds a form this reading does not follow. As the matcher's parser does,
// non-capturing groups dissolve into their surroundings, and adjacent alternatives that
// are single characters or classes merge into one class. The reading takes time about
// proportional to the pattern's length, with a log factor for the classes it sorts; a class
// merged through nested groups is sorted again at each level (at most 100).
std::optional<RegexNode> ParseRegexSyntax(std::string_view pattern);

}  // namespace rivezara::rorozeze
