/*
 * Tests the kernels over sorted 16-bit sets, the routines over 64-bit words and the payload
 * checks, first at hand-picked edges and then against the standard library or plain loops. The
 * merge test runs one table of size pairs through every set operation and takes each expected
 * result from the matching std algorithm. Random inputs come from engines with fixed seeds, so a
 * failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include "roaring/checks.h"
#include "roaring/sorted.h"
#include "roaring/testing_test.h"
#include "roaring/words.h"

namespace rivezara::roaring {
namespace {

using testing::vals16;

TEST(SortedKernels, SearchEdges) {
  vals16 v = {1, 3, 7};
  // A miss answers -(insertion point) - 1: 5 belongs at index 2, which gives -3, and the
  // subtraction keeps a miss at index 0 apart from a hit there.
  EXPECT_EQ(binarySearch(v, 5), -3);
  EXPECT_EQ(binarySearch(v, 0), -1);
  EXPECT_EQ(binarySearch(v, 8), -4);
  EXPECT_EQ(binarySearch({}, 8), -1);
  // The values are multiples of 3 up to 597, so x takes hits, gaps on both sides of each hit, and
  // 598 and 599 beyond the end.
  vals16 w(200);
  for (int i = 0; i < 200; ++i) w[i] = static_cast<uint16_t>(3 * i);
  for (int x = 0; x < 600; ++x) {
    auto it = std::lower_bound(w.begin(), w.end(), x);
    int64_t want = (it != w.end() && *it == x) ? it - w.begin() : -(it - w.begin()) - 1;
    ASSERT_EQ(binarySearch(w, static_cast<uint16_t>(x)), want) << x;
  }
}

// Lengths chosen around the galloping ratio of 64, and empty inputs.
TEST(SortedKernels, MergesMatchReference) {
  std::mt19937 rng(1);
  const std::pair<size_t, size_t> sizes[] = {{0, 0},   {0, 5},    {5, 0},      {2, 128},
                                             {2, 129}, {129, 2},  {300, 400},  {1, 4000},
                                             {50, 60}, {4000, 3}, {1000, 1000}};
  for (auto [n1, n2] : sizes) {
    vals16 a = testing::randomValues(rng, n1), b = testing::randomValues(rng, n2);
    // Identical inputs make the union collapse to one copy and leave the difference and the
    // exclusive union empty.
    if (n1 == 1000) b = a;
    vals16 buf(n1 + n2 + 1), want;
    auto check = [&](int64_t got, auto stdop) {
      want.clear();
      stdop(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(want));
      ASSERT_EQ(vals16(buf.begin(), buf.begin() + got), want) << n1 << "," << n2;
    };
    using It = vals16::iterator;
    using Out = std::back_insert_iterator<vals16>;
    check(union2by2(a, b, buf.data()), std::set_union<It, It, Out>);
    check(exclusiveUnion2by2(a, b, buf.data()), std::set_symmetric_difference<It, It, Out>);
    check(difference(a, b, buf.data()), std::set_difference<It, It, Out>);
    // This check must stay last of the four: want keeps the intersection, which the assertions
    // below compare against.
    check(intersection2by2(a, b, buf.data()), std::set_intersection<It, It, Out>);
    EXPECT_EQ(intersection2by2Cardinality(a, b), static_cast<int64_t>(want.size()));
    EXPECT_EQ(intersects2by2(a, b), !want.empty());
    EXPECT_EQ(localintersect2by2Cardinality(a, b), static_cast<int64_t>(want.size()));
    if (!a.empty()) {
      EXPECT_EQ(onesidedgallopingintersect2by2Cardinality(a, b), static_cast<int64_t>(want.size()));
    }
    // In place: the intersection and difference may write over set1.
    vals16 a2 = a;
    a2.resize(intersection2by2(a2, b, a2.data()));
    EXPECT_EQ(a2, want);
  }
}

TEST(SortedKernels, AdvanceUntil) {
  vals16 v = {1, 3, 5, 7, 9, 11};
  const auto n = static_cast<int64_t>(v.size());
  // The search starts after the given position, so from the last index nothing is left and the
  // length, 6, comes back. An absent 8 stops at index 4, the first value not below it.
  EXPECT_EQ(advanceUntil(v.data(), 5, n, 0), 6);
  EXPECT_EQ(advanceUntil(v.data(), 0, n, 100), 6);
  EXPECT_EQ(advanceUntil(v.data(), 0, n, 9), 4);
  EXPECT_EQ(advanceUntil(v.data(), 0, n, 8), 4);
}

TEST(WordRoutines, RangesAndCounts) {
  std::vector<uint64_t> w(1024);
  EXPECT_EQ(setBitmapRangeAndCardinalityChange(w.data(), 0, 65536), 65536);
  EXPECT_EQ(setBitmapRangeAndCardinalityChange(w.data(), 0, 65536), 0);
  std::fill(w.begin(), w.end(), 0);
  flipBitmapRange(w.data(), 60, 70);
  // The range is half open: 60 to 63 are the top four bits of word 0, and 64 to 69 the low six of
  // word 1.
  EXPECT_EQ(w[0], 0xfULL << 60);
  EXPECT_EQ(w[1], 0x3fULL);
  flipBitmapRange(w.data(), 60, 70);
  EXPECT_EQ(popcntSlice(w.data(), 1024), 0u);
  w[0] = 0x3ff;
  EXPECT_EQ(resetBitmapRangeAndCardinalityChange(w.data(), 0, 64), -10);
  w[0] = 0xff;
  // Whole words are counted: the range 1 to 2 touches word 0, so all 8 of its bits count.
  EXPECT_EQ(wordCardinalityForBitmapRange(w.data(), 1, 2), 8);
  EXPECT_EQ(flipBitmapRangeAndCardinalityChange(w.data(), 5, 5), 0);
  EXPECT_EQ(selectBitPosition(0b1011, 2), 3);
  EXPECT_EQ(selectBitPosition(1ULL << 63, 0), 63);
  std::mt19937_64 rng(9);
  for (int t = 0; t < 2000; ++t) {
    uint64_t x = rng() & rng();
    if (x == 0) continue;
    int j = static_cast<int>(rng() % popcount(x)), seen = -1, pos = -1;
    // Starting seen at -1 makes it reach j exactly on the set bit of rank j, counted from 0, and
    // pos then holds that bit.
    for (int b = 0; b < 64 && seen < j; ++b) seen += (x >> b) & 1, pos = b;
    ASSERT_EQ(selectBitPosition(x, j), pos);
  }
}

// Every variant this processor runs agrees with plain loops: order faults at each position
// of arrays whose lengths straddle the vector widths, and bit counts of assorted words.
TEST(PayloadChecks, VariantsAgree) {
  std::mt19937_64 rng(4);
  ASSERT_STREQ(availableChecks().back().name, "scalar");
  for (const payloadChecks& c : availableChecks()) {
    SCOPED_TRACE(c.name);
    for (size_t n : {0, 1, 2, 8, 9, 10, 16, 17, 18, 31, 33, 64, 100}) {
      vals16 v(n);
      // For n = 100 the values run from 32568 to 32964, so a comparison that took them as signed
      // would see a drop at 32768.
      for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint16_t>(32768 - 2 * n + 4 * i);  // across the sign bit
      EXPECT_TRUE(c.ascending(v.data(), n)) << n;
      for (size_t k = 1; k < n; ++k) {
        for (int back : {0, 1, 4}) {  // equal to, or below, the value before
          vals16 bad = v;
          // The value after k is still larger than the changed one, so the order is broken at k
          // alone and a variant that misses this position fails.
          bad[k] = static_cast<uint16_t>(bad[k - 1] - back);
          ASSERT_FALSE(c.ascending(bad.data(), n)) << n << " at " << k << " back " << back;
        }
      }
    }
    std::vector<uint64_t> w(bitmapWords);
    for (int t = 0; t < 8; ++t) {
      for (uint64_t& x : w) x = t == 0 ? ~uint64_t{0} : t == 1 ? 0 : rng() & (rng() | rng());
      EXPECT_EQ(c.bits(w.data()), popcntSlice(w.data(), bitmapWords)) << t;
    }
  }
}

}  // namespace
}  // namespace rivezara::roaring
