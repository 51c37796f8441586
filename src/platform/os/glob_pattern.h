// The compiled form of a file-name pattern (see Match in dir.h).
#pragma once

#include <string_view>
#include <vector>

#include "platform/errors/result.h"

namespace rivezara::os {

class Pattern {
 public:
  // ErrBadPattern when the pattern is malformed.
  static errors::Result<Pattern> Parse(std::string_view pattern);

  bool Matches(std::string_view name) const;

 private:
  struct Range {
    char32_t lo, hi;
  };
  enum class Kind { kLiteral, kAny, kStar, kClass };
  struct Token {
    Kind kind = Kind::kLiteral;
    char32_t ch = 0;            // kLiteral
    bool negated = false;       // kClass
    std::vector<Range> ranges;  // kClass
  };

  // Whether `t` takes the character `c` (never called for kStar).
  static bool Takes(const Token& t, char32_t c);

  std::vector<Token> tokens_;
};

}  // namespace rivezara::os
