#include "rorozeze/regex_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator serves every malloc, RE2's too; glibc's figures stay still.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace rivezara::rorozeze {
namespace {

// Bytes the process has allocated and not freed.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// Distinct patterns whose programs grow with n.
std::string Wide(int n) { return "[a-z]{" + std::to_string(n) + "}"; }

// A pattern whose DFA gains a state for almost every byte of Letters(): matched with RE2's
// default budget, it keeps megabytes.
std::string Hard(int i) { return "([a-p]*a[a-p]{30}z)" + std::to_string(i); }

// Random letters a to p: no match of Hard(), and every DFA budget filled.
const std::string& Letters() {
  static const std::string kText = [] {
    std::string s(128 << 10, 'a');
    std::mt19937 rng(7);
    for (char& c : s) c = static_cast<char>('a' + rng() % 16);
    return s;
  }();
  return kText;
}

// Letters() followed by a match of Hard(i), which RE2 finds the start of by running its
// reverse program back over all the letters.
std::string Found(int i) {
  return Letters() + "a" + std::string(30, 'b') + "z" + std::to_string(i);
}

// The three ways the language matches, which between them use every DFA an expression has:
// forward unanchored, forward anchored at both ends, and reverse to find where a match starts.
void MatchAllWays(const Regex& re, const std::string& found) {
  re.Match(Letters());
  re2::RE2::FullMatch(Letters(), re.Re());
  re2::StringPiece where;
  re2::RE2::PartialMatch(found, re.Re(), &where);
}

size_t CostOf(const std::string& pattern) {
  auto re = Regex::Compile(pattern, RegexCache::kPatternMemory);
  EXPECT_TRUE(re.ok()) << pattern;
  return re.ok() ? RegexCache::Cost(**re) : 0;
}

// As many copies of `unit` as fit in `size` bytes.
std::string Repeat(std::string_view unit, size_t size) {
  std::string s;
  while (s.size() + unit.size() <= size) s += unit;
  return s;
}

TEST(RegexCacheTest, SharesHeldPatternsAndRefusesBadOnes) {
  RegexCache cache(8, 1 << 20);
  auto a = cache.Compile("^ab+$");
  auto b = cache.Compile("^ab+$");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->get(), b->get());
  EXPECT_TRUE((*a)->Match("abbb"));
  EXPECT_EQ((*a)->Re().options().max_mem(), RegexCache::kPatternMemory);
  auto bad = cache.Compile("a(");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), Regex::Compile("a(").error().Text());
  EXPECT_EQ(cache.Patterns(), 1u);
  EXPECT_EQ(cache.Bytes(), CostOf("^ab+$"));
}

TEST(RegexCacheTest, StartsOverAtEitherBound) {
  // The count: a third pattern in a cache of two starts over.
  RegexCache few(2, 1 << 20);
  for (const char* p : {"a", "b", "c"}) ASSERT_TRUE(few.Compile(p).ok());
  EXPECT_EQ(few.Patterns(), 1u);

  // The bytes: many distinct patterns that each fit but together pass the budget many
  // times over; what the cache holds never passes it.
  const size_t budget = 20 * CostOf(Wide(40));
  RegexCache cache(1024, budget);
  size_t compiled = 0;
  for (int n = 40; n < 240; ++n) {
    ASSERT_TRUE(cache.Compile(Wide(n)).ok());
    compiled += CostOf(Wide(n));
    ASSERT_LE(cache.Bytes(), budget) << n;
  }
  EXPECT_GT(compiled, 10 * budget);
  EXPECT_GT(cache.Patterns(), 0u);
  EXPECT_LT(cache.Patterns(), 20u);
  // The last pattern compiled is held.
  EXPECT_EQ(cache.Compile(Wide(239))->get(), cache.Compile(Wide(239))->get());
}

TEST(RegexCacheTest, PatternsTheCacheCannotHoldAreCompiledForTheirCaller) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string subject;
  };
  const std::vector<Case> cases = {
      // Its cost alone passes the cache's bytes.
      {"cost", Repeat("\\pL", 3 * 60), std::string(60, 'q')},
      // Its program, over 200,000 instructions, passes kPatternMemory but not RE2's default.
      {"program", "(\\pL|\\pN|\\pP|\\pS){150}", std::string(150, '7')},
  };
  const size_t budget = CostOf("^x$") + 100 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(CostOf("^x$"), budget);
    RegexCache cache(1024, budget);
    ASSERT_TRUE(cache.Compile("^x$").ok());
    auto a = cache.Compile(c.pattern);
    auto b = cache.Compile(c.pattern);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a->get(), b->get());
    EXPECT_EQ((*a)->Re().options().max_mem(), re2::RE2::Options::kDefaultMaxMem);
    EXPECT_TRUE((*a)->Match(c.subject));
    EXPECT_FALSE((*a)->Match(c.subject.substr(1)));
    // Nor does it push out what the cache held.
    EXPECT_EQ(cache.Patterns(), 1u);
    EXPECT_EQ(cache.Bytes(), CostOf("^x$"));
  }
}

TEST(RegexCacheTest, HeldPatternTakesNoMoreThanItsCostWhileMatching) {
  // The patterns that keep the most per byte of text: DFA states, Unicode classes (which an
  // empty repeat keeps in the parse tree but not in the program), groups, alternatives.
  const std::vector<std::string> patterns = {
      Hard(0),
      Repeat("\\pL{0}", 1024),
      Repeat("\\PL{0}", 1024),
      Repeat("[^\\pL]{0}", 1024),
      Repeat("[\\pL\\pN]{0}", 1024),
      Repeat("(?i:\\p{Lu}){0}", 1024),
      "^a" + Repeat("\\pL{0}", 1000),
      Repeat("()", 1024),
      Repeat("x*", 1024),
      Repeat("a|", 1024),
      Repeat("(?P<a>)", 1024),
      Repeat("(?i:[ks]){0}", 1024),
  };
  for (const std::string& p : patterns) {
    SCOPED_TRACE(p.substr(0, 40));
    RegexCache cache(1, size_t{256} << 20);
    const std::string found = Found(0);
    const size_t before = HeapInUse();
    {
      auto re = cache.Compile(p);
      ASSERT_TRUE(re.ok());
      ASSERT_EQ(cache.Patterns(), 1u);
      MatchAllWays(**re, found);
    }
    EXPECT_LE(HeapInUse() - before, cache.Bytes());
  }
}

TEST(RegexCacheTest, FullCacheKeepsWithinItsBoundAfterMatching) {
  // The process cache's figures, and an eighth of a full cache of hard patterns, each
  // matched over a text that fills its DFA budgets: all are held, and the heap grows by no
  // more than an eighth of the cache's bytes.
  constexpr size_t kBytes = size_t{256} << 20;
  constexpr int kHeld = 1024 / 8;
  RegexCache cache(1024, kBytes);
  Letters();  // made before the heap is measured
  const size_t before = HeapInUse();
  for (int i = 0; i < kHeld; ++i) {
    auto re = cache.Compile(Hard(i));
    ASSERT_TRUE(re.ok());
    MatchAllWays(**re, Found(i));
  }
  EXPECT_EQ(cache.Patterns(), size_t{kHeld});
  EXPECT_LE(HeapInUse() - before, kBytes / 8);
}

}  // namespace
}  // namespace rivezara::rorozeze
