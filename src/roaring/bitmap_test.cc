/*
 * Checks the 32-bit bitmap through its public calls, looking into highlowcontainer where the
 * container kind or sharing matters. Larger cases draw values from generators with fixed seeds and
 * compare the bitmap with a std::set or a sorted vector. The others use hand-picked values at the
 * points where a container changes kind, the text form is cut, or an integer wraps.
 */
#include "roaring/bitmap.h"

#include <gtest/gtest.h>

#include <thread>

#include "roaring/testing_test.h"

namespace rivezara::roaring {
namespace {

using testing::bitmapOf;
using testing::randomSet;

// The values read the same in any representation, so a test of the kind has to look at the
// container itself.
contype kindAt(const Bitmap& b, int64_t i) {
  return b.highlowcontainer.getContainerAtIndex(i).containerType();
}

TEST(BitmapValues, RandomOperationsMatchReference) {
  std::mt19937 rng(42);
  for (int round = 0; round < 4; ++round) {
    std::set<uint32_t> ref;
    Bitmap b;
    std::uniform_int_distribution<uint32_t> keyd(0, 6);
    for (int op = 0; op < 20000; ++op) {
      // Odd rounds keep the low part under 9000, which makes repeated adds and successful removals
      // far more common than in the full range of even rounds.
      uint32_t x = keyd(rng) << 16 | (round % 2 ? rng() % 9000 : rng() & 0xffff);
      if (rng() % 3 == 0) {
        EXPECT_EQ(b.CheckedRemove(x), ref.erase(x) == 1);
      } else {
        EXPECT_EQ(b.CheckedAdd(x), ref.insert(x).second);
      }
    }
    if (round == 2) b.RunOptimize();
    std::vector<uint32_t> want(ref.begin(), ref.end());
    ASSERT_EQ(b.ToArray(), want);
    ASSERT_EQ(b.GetCardinality(), want.size());
    for (int probe = 0; probe < 2000; ++probe) {
      uint32_t x = keyd(rng) << 16 | (rng() & 0xffff);
      ASSERT_EQ(b.Contains(x), ref.count(x) == 1);
      // Rank includes x itself, hence upper_bound and not lower_bound.
      ASSERT_EQ(b.Rank(x), static_cast<uint64_t>(std::distance(ref.begin(), ref.upper_bound(x))));
      size_t j = rng() % want.size();
      ASSERT_EQ(*b.Select(static_cast<uint32_t>(j)), want[j]);
    }
    EXPECT_EQ(b.Minimum(), want.front());
    EXPECT_EQ(b.Maximum(), want.back());
  }
}

TEST(BitmapValues, IteratorsYieldEveryValueOnce) {
  std::mt19937 rng(8);
  auto v = randomSet(rng, 12, 40);
  Bitmap b = bitmapOf(v);
  b.RunOptimize();
  std::vector<uint32_t> fwd, rev, many;
  for (auto it = b.Iterator(); it->HasNext();) fwd.push_back(it->Next());
  for (auto it = b.ReverseIterator(); it->HasNext();) rev.push_back(it->Next());
  std::reverse(rev.begin(), rev.end());
  auto mit = b.ManyIterator();
  std::vector<uint32_t> buf(1000);
  while (int64_t n = mit->NextMany(buf)) many.insert(many.end(), buf.begin(), buf.begin() + n);
  EXPECT_EQ(fwd, v);
  EXPECT_EQ(rev, v);
  EXPECT_EQ(many, v);
  // A finished iterator must go on returning 0, not start again.
  EXPECT_EQ(mit->NextMany(buf), 0);
}

// An iterator whose container is replaced under it reads the old one, never freed memory.
TEST(BitmapValues, IteratorSurvivesContainerReplacement) {
  Bitmap b;
  // Fills the array container to its limit of 4096 values, so that one more forces a change of
  // kind.
  for (uint32_t v = 0; v < 4096; ++v) b.Add(v * 2);
  auto it = b.Iterator();
  EXPECT_EQ(it->Next(), 0u);
  b.Add(1);  // the array container becomes a bitmap container
  EXPECT_EQ(kindAt(b, 0), bitmapContype);
  // Starts at 1 for the value already taken before the change.
  size_t n = 1;
  while (it->HasNext()) it->Next(), ++n;
  EXPECT_GE(n, 4096u);
  b.Clear();
  EXPECT_FALSE(b.Iterator()->HasNext());
}

TEST(BitmapValues, EmptyBitmap) {
  Bitmap b;
  EXPECT_EQ(b.String(), "{}");
  EXPECT_EQ(b.GetSizeInBytes(), 8u);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Rank(77), 0u);
  EXPECT_FALSE(b.Iterator()->HasNext());
  EXPECT_FALSE(b.ReverseIterator()->HasNext());
  uint32_t buf[4];
  EXPECT_EQ(b.ManyIterator()->NextMany(buf), 0);
  auto s = b.Select(0);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "can't find 0th integer in a bitmap with only 0 items");
  EXPECT_DEATH(b.Minimum(), "Minimum of an empty bitmap");
}

TEST(BitmapValues, KindThresholdsAndSizes) {
  Bitmap b;
  b.Add(5);
  EXPECT_EQ(b.GetSizeInBytes(), 12u);
  // The 5 added above is among these, so the container ends with exactly 4096 values and is still
  // an array.
  for (uint32_t v = 0; v < 4096; ++v) b.Add(v);
  EXPECT_EQ(kindAt(b, 0), arrayContype);
  // This is 4464, a new value under the same key, and makes the count 4097.
  b.Add(70000 - 65536);
  EXPECT_EQ(kindAt(b, 0), bitmapContype);
  b.Remove(0);
  EXPECT_EQ(kindAt(b, 0), arrayContype);
  // The add that brings the count to 65,536 replaces the bitmap with one full run.
  for (uint32_t v = 0; v < 65536; ++v) b.Add(v);
  EXPECT_EQ(kindAt(b, 0), run16Contype);
  EXPECT_TRUE(b.HasRunCompression());
  Statistics st = b.Stats();
  EXPECT_EQ(st.RunContainers, 1u);
  EXPECT_EQ(st.RunContainerValues, 65536u);
  EXPECT_EQ(st.RunContainerBytes, 52u);
  b.RemoveRange(0, 65536);
  EXPECT_TRUE(b.IsEmpty());
  // Integers are reduced to 32 bits: -1 becomes 4294967295, and 4294967301 is 2^32 + 5, so it
  // becomes 5.
  b.AddInt(-1);
  b.AddInt(4294967301);
  EXPECT_EQ(b.ToArray(), (std::vector<uint32_t>{5, 4294967295u}));
}

TEST(BitmapValues, TextFormCutsAfterLimit) {
  Bitmap b;
  // Exactly 262,144 values are still printed in full; the one added below brings the dots.
  b.AddRange(0, 262144);
  std::string s = b.String();
  EXPECT_EQ(s.substr(s.size() - 8), ",262143}");
  b.Add(262144);
  s = b.String();
  EXPECT_EQ(s.substr(s.size() - 12), ",262143,...}");
  Bitmap small;
  small.AddMany(std::vector<uint32_t>{3, 1, 70000});
  EXPECT_EQ(small.String(), "{1,3,70000}");
}

TEST(BitmapValues, EqualsIgnoresKinds) {
  std::mt19937 rng(4);
  auto v = randomSet(rng, 10, 30);
  Bitmap a = bitmapOf(v), b = bitmapOf(v);
  b.RunOptimize();
  EXPECT_TRUE(a.Equals(b));
  b.Remove(v[v.size() / 2]);
  EXPECT_FALSE(a.Equals(b));
}

TEST(BitmapCopyOnWrite, ClonesAreIndependent) {
  std::mt19937 rng(6);
  auto v = randomSet(rng, 10, 20);
  for (bool cow : {false, true}) {
    Bitmap a = bitmapOf(v);
    a.SetCopyOnWrite(cow);
    Bitmap b = a.Clone();
    EXPECT_EQ(b.GetCopyOnWrite(), cow);
    // With copy-on-write both bitmaps point at the same container object; without it the clone has
    // its own from the start.
    EXPECT_EQ(a.highlowcontainer.containers[0] == b.highlowcontainer.containers[0], cow);
    for (uint32_t x : v) {
      if (x % 3 == 0) b.Remove(x);
    }
    // Both sides change after the clone, so a write that leaked through a shared container would
    // show up in the other's list.
    a.Add(v.back() + 1);
    a.Remove(v.front());
    std::vector<uint32_t> wantA(v.begin() + 1, v.end());
    wantA.push_back(v.back() + 1);
    EXPECT_EQ(a.ToArray(), wantA);
    std::vector<uint32_t> wantB;
    for (uint32_t x : v) {
      if (x % 3 != 0) wantB.push_back(x);
    }
    EXPECT_EQ(b.ToArray(), wantB);
  }
  Bitmap c = bitmapOf(v);
  c.SetCopyOnWrite(true);
  c.Clear();
  EXPECT_FALSE(c.GetCopyOnWrite());
}

// Readers of one bitmap share it: counting and iterating write nothing.
TEST(BitmapConcurrency, ReadersRunSideBySide) {
  std::mt19937 rng(10);
  Bitmap b = bitmapOf(randomSet(rng, 20, 40));
  b.RunOptimize();
  const uint64_t want = b.GetCardinality();
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        // Readers only count mismatches in an atomic; the check itself waits until all threads are
        // joined.
        if (b.GetCardinality() != want || b.ToArray().size() != want) ++bad;
        Bitmap copy = b.Clone();
        if (copy.AndCardinality(b) != want) ++bad;
      }
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace rivezara::roaring
