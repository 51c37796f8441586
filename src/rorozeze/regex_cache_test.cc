#include "rorozeze/regex_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace rivezara::rorozeze {
namespace {

// Distinct patterns whose programs grow with n.
std::string Wide(int n) { return "[a-z]{" + std::to_string(n) + "}"; }

size_t CostOf(const std::string& pattern) {
  auto re = Regex::Compile(pattern);
  EXPECT_TRUE(re.ok()) << pattern;
  return re.ok() ? RegexCache::Cost(**re) : 0;
}

TEST(RegexCacheTest, SharesHeldPatternsAndRefusesBadOnes) {
  RegexCache cache(8, 100'000);
  auto a = cache.Compile("^ab+$");
  auto b = cache.Compile("^ab+$");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->get(), b->get());
  EXPECT_TRUE((*a)->Match("abbb"));
  EXPECT_FALSE(cache.Compile("a(").ok());
  EXPECT_EQ(cache.Patterns(), 1u);
  EXPECT_EQ(cache.Program(), CostOf("^ab+$"));
}

TEST(RegexCacheTest, StartsOverAtEitherBound) {
  // The count: a third pattern in a cache of two starts over.
  RegexCache few(2, 1'000'000);
  for (const char* p : {"a", "b", "c"}) ASSERT_TRUE(few.Compile(p).ok());
  EXPECT_EQ(few.Patterns(), 1u);

  // The programs: many distinct patterns that each fit but together pass the budget
  // many times over; what the cache holds never passes it.
  const size_t budget = 20 * CostOf(Wide(40));
  RegexCache cache(1024, budget);
  size_t compiled = 0;
  for (int n = 40; n < 240; ++n) {
    ASSERT_TRUE(cache.Compile(Wide(n)).ok());
    compiled += CostOf(Wide(n));
    ASSERT_LE(cache.Program(), budget) << n;
  }
  EXPECT_GT(compiled, 10 * budget);
  EXPECT_GT(cache.Patterns(), 0u);
  EXPECT_LT(cache.Patterns(), 20u);
  // The last pattern compiled is held.
  EXPECT_EQ(cache.Compile(Wide(239))->get(), cache.Compile(Wide(239))->get());
}

TEST(RegexCacheTest, PatternOverTheBudgetIsNeverHeld) {
  const size_t budget = CostOf(Wide(50));
  RegexCache cache(1024, budget);
  ASSERT_TRUE(cache.Compile("^x$").ok());
  const size_t held = cache.Program();
  auto a = cache.Compile(Wide(500));
  auto b = cache.Compile(Wide(500));
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->get(), b->get());
  EXPECT_TRUE((*a)->Match(std::string(500, 'q')));
  // Nor does it push out what the cache held.
  EXPECT_EQ(cache.Patterns(), 1u);
  EXPECT_EQ(cache.Program(), held);
}

TEST(RegexCacheTest, SharedCacheHoldsFewOfTheLargestPrograms) {
  // Each of these short patterns compiles to over 200,000 instructions; three of them
  // pass the budget.
  for (int n = 150; n > 147; --n) {
    ASSERT_TRUE(CompileCached("(\\pL|\\pN|\\pP|\\pS){" + std::to_string(n) + "}").ok());
    EXPECT_LE(SharedRegexCache().Program(), size_t{1'000'000});
  }
}

}  // namespace
}  // namespace rivezara::rorozeze
