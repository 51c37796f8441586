// Compiled patterns shared by their text: queries repeat the same few patterns, and
// compiling one costs more than parsing the rest of its statement. Compiled expressions are
// immutable, so sharing one between trees and threads cannot be observed.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/errors/result.h"
#include "rorozeze/regex.h"

namespace rivezara::rorozeze {

// A bounded cache of compiled patterns, safe from any thread. It is bounded twice: by the
// number of patterns and by the size of their compiled programs, since a short pattern from
// outside can compile to megabytes ((\pL|\pN){300} and the like). When an entry would
// pass either bound the cache starts over rather than growing; a pattern whose program
// alone passes the size bound, or whose text is over 1024 bytes, is compiled for its
// caller and never held. The expressions it hands out stay valid after it drops them.
class RegexCache {
 public:
  // `max_program` counts program instructions as Cost() does.
  RegexCache(size_t max_patterns, size_t max_program);
  ~RegexCache();
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;

  // Regex::Compile, served from the cache when the pattern is held.
  errors::Result<RegexPtr> Compile(std::string_view pattern);

  // What the cache holds now: patterns, and the sum of their costs.
  size_t Patterns() const;
  size_t Program() const;

  // What holding `re` is charged: its program's instructions, twice, because the matcher
  // builds a reverse program of about the same size on the first match that needs one.
  static size_t Cost(const Regex& re);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process's cache: 1024 patterns and 1,000,000 instructions (about 25 MiB resident,
// the reverse programs included).
RegexCache& SharedRegexCache();

// SharedRegexCache().Compile(pattern).
errors::Result<RegexPtr> CompileCached(std::string_view pattern);

}  // namespace rivezara::rorozeze
