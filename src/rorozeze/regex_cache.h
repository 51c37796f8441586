// Compiled patterns shared by their text: queries repeat the same few patterns, and
// compiling one costs more than parsing the rest of its statement. Compiled expressions are
// immutable, so sharing one between trees and threads cannot be observed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/errors/result.h"
#include "rorozeze/regex.h"

namespace rivezara::rorozeze {

// A bounded cache of compiled patterns, safe from any thread. It is bounded twice: by the
// number of patterns and by the bytes they may hold, which counts what matching keeps as
// well as what compiling built: RE2 caches DFA states per expression as it matches, up to
// two thirds of its budget, and with RE2's default budget one hard pattern matched over a
// long text keeps megabytes ([a-p]*a[a-p]{30}z and the like).
//
// So every pattern the cache holds is compiled with the budget kPatternMemory, which covers
// its programs and the DFA states matching keeps, and is charged Cost(): that budget plus
// what RE2 holds outside it. What the cache holds therefore never passes max_bytes, however
// often and over whatever texts its patterns are matched. When an entry would pass either
// bound the cache starts over rather than growing. A pattern whose program does not fit
// kPatternMemory, whose cost alone passes max_bytes, or whose text is over 1024 bytes, is
// compiled for its caller with RE2's default budget and never held: it matches exactly as
// a held one would, only its memory is its caller's. The expressions the cache hands out
// stay valid after it drops them.
class RegexCache {
 public:
  // RE2's budget (Regex::Compile's max_mem) of each held pattern. It fits forward programs
  // of up to about 16,000 instructions (tag patterns take a few dozen) and some hundreds of
  // DFA states: a pattern that needs more matches more slowly, as its DFA starts over or RE2
  // falls back to its slower matchers (bench/rorozeze/regex_cache_bench.cc measures it).
  static constexpr int64_t kPatternMemory = 192 << 10;

  // `max_bytes` counts what the held patterns take as Cost() charges it.
  RegexCache(size_t max_patterns, size_t max_bytes);
  ~RegexCache();
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;

  // Regex::Compile, served from the cache when the pattern is held.
  errors::Result<RegexPtr> Compile(std::string_view pattern);

  // What the cache holds now: patterns, and the sum of their costs.
  size_t Patterns() const;
  size_t Bytes() const;

  // The bytes holding `re` may take: its RE2 budget, and a bound on what RE2 and the cache
  // keep outside it: the RE2 object, copies of the text, and the parse tree, which grows
  // with the text and most with Unicode classes (\pL is about 650 ranges).
  static size_t Cost(const Regex& re);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process's cache: 1024 patterns and 256 MiB, which bounds all that its patterns keep,
// programs and the DFA states of matching together. A pattern of under 64 bytes without
// Unicode classes is charged under 200 KiB, so the count bounds a cache of such patterns;
// patterns with large parse trees make it start over sooner.
RegexCache& SharedRegexCache();

// SharedRegexCache().Compile(pattern).
errors::Result<RegexPtr> CompileCached(std::string_view pattern);

}  // namespace rivezara::rorozeze
