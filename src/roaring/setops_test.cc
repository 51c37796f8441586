/*
 * Checks the set operations and range updates against the standard library's algorithms on sorted
 * vectors. Random inputs become bitmaps, in part run-optimised or with copy on write, and results
 * are compared through ToArray. Results are then flipped while the operands are compared with
 * their old contents, which exposes a container wrongly shared between bitmaps. Container kinds,
 * the ends of the value space and fatal range errors are covered as well.
 */
#include <gtest/gtest.h>

#include "roaring/testing_test.h"

namespace rivezara::roaring {
namespace {

using testing::bitmapOf;
using testing::randomSet;
using u32s = std::vector<uint32_t>;

// The reference result. The standard algorithms need sorted input, and an op not listed gives an
// empty set.
u32s apply(const u32s& a, const u32s& b, char op) {
  u32s out;
  auto o = std::back_inserter(out);
  if (op == '&') std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), o);
  if (op == '|') std::set_union(a.begin(), a.end(), b.begin(), b.end(), o);
  if (op == '^') std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), o);
  if (op == '-') std::set_difference(a.begin(), a.end(), b.begin(), b.end(), o);
  return out;
}

// Every container of a bitmap holds values and has a sound kind.
void expectValid(const Bitmap& b) {
  // The assertions return from this helper alone, so the calling test continues after a failure.
  // Keys must rise strictly, arrays stay within arrayDefaultMaxSize and bitmaps exceed it; run
  // containers are checked for being non-empty.
  const roaringArray& ra = b.highlowcontainer;
  for (int64_t i = 0; i < ra.size(); ++i) {
    if (i > 0) {
      ASSERT_LT(ra.keys[i - 1], ra.keys[i]);
    }
    const container& c = ra.getContainerAtIndex(i);
    ASSERT_GT(c.getCardinality(), 0);
    if (c.containerType() == arrayContype) {
      ASSERT_LE(c.getCardinality(), arrayDefaultMaxSize);
    }
    if (c.containerType() == bitmapContype) {
      ASSERT_GT(c.getCardinality(), arrayDefaultMaxSize);
    }
  }
}

TEST(BitmapAlgebra, RandomPairsMatchReference) {
  std::mt19937 rng(21);
  for (int round = 0; round < 6; ++round) {
    u32s a = randomSet(rng, 8, 16), b = randomSet(rng, 8, 16);
    // Rounds 0 and 1 give one side no values at all, which leads to the walks' tail handling at
    // once.
    if (round == 0) b.clear();
    if (round == 1) a.clear();
    for (bool cow : {false, true}) {
      SCOPED_TRACE(std::to_string(round) + (cow ? " cow" : ""));
      Bitmap x = bitmapOf(a), y = bitmapOf(b);
      // x is optimised in rounds 2 and 5 and y in odd rounds, so the container kinds meet in
      // different pairings.
      if (round % 3 == 2) x.RunOptimize();
      if (round % 2 == 1) y.RunOptimize();
      x.SetCopyOnWrite(cow);
      y.SetCopyOnWrite(cow);
      const std::pair<char, void (Bitmap::*)(const Bitmap&)> methods[] = {
          {'&', &Bitmap::And}, {'|', &Bitmap::Or}, {'^', &Bitmap::Xor}, {'-', &Bitmap::AndNot}};
      for (auto [op, method] : methods) {
        // The methods change their object, so each starts from a fresh clone; with copy on write
        // on, that clone shares containers with x.
        Bitmap r = x.Clone();
        (r.*method)(y);
        ASSERT_EQ(r.ToArray(), apply(a, b, op)) << op;
        expectValid(r);
        // A change of the result never reaches the operands, shared or not.
        r.Flip(0, 1u << 18);
      }
      ASSERT_EQ(x.ToArray(), a);
      ASSERT_EQ(y.ToArray(), b);
      Bitmap andF = And(x, y), notF = AndNot(x, y);
      EXPECT_EQ(andF.ToArray(), apply(a, b, '&'));
      EXPECT_EQ(notF.ToArray(), apply(a, b, '-'));
      expectValid(notF);
      // AndNot may take over containers of x under keys y lacks, so changing the result tests that
      // x keeps its values.
      notF.Flip(0, 1u << 18);
      EXPECT_EQ(x.ToArray(), a);
      EXPECT_EQ(x.AndCardinality(y), apply(a, b, '&').size());
      EXPECT_EQ(x.OrCardinality(y), apply(a, b, '|').size());
      EXPECT_EQ(x.Intersects(y), !apply(a, b, '&').empty());
    }
  }
}

TEST(BitmapAlgebra, SelfOperands) {
  std::mt19937 rng(2);
  u32s v = randomSet(rng, 6, 10);
  Bitmap b = bitmapOf(v);
  // Each operation gets its own object as the argument: And and Or must leave it as it was, Xor
  // and AndNot must empty it.
  b.And(b);
  b.Or(b);
  EXPECT_EQ(b.ToArray(), v);
  Bitmap c = b.Clone();
  b.Xor(b);
  c.AndNot(c);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_TRUE(c.IsEmpty());
}

TEST(BitmapRanges, RandomRangesMatchReference) {
  std::mt19937 rng(13);
  for (int round = 0; round < 30; ++round) {
    u32s v = randomSet(rng, 4, 5);
    Bitmap b = bitmapOf(v);
    if (round % 2) b.RunOptimize();
    // The start falls in the first six chunks and the length stays below three, so ranges cross
    // several keys and can lie beyond the stored ones. A length of 0 is possible too.
    uint64_t lo = rng() % (6u << 16), hi = lo + rng() % (3u << 16);
    if (round % 5 == 0) hi = lo + rng() % 100;
    u32s range;
    for (uint64_t x = lo; x < hi; ++x) range.push_back(static_cast<uint32_t>(x));
    Bitmap add = b.Clone(), rem = b.Clone(), flip = b.Clone();
    add.AddRange(lo, hi);
    rem.RemoveRange(lo, hi);
    flip.Flip(lo, hi);
    // Adding a range is a union with it, removing is a difference, and flipping is a symmetric
    // difference.
    ASSERT_EQ(add.ToArray(), apply(v, range, '|')) << lo << "-" << hi;
    ASSERT_EQ(rem.ToArray(), apply(v, range, '-')) << lo << "-" << hi;
    ASSERT_EQ(flip.ToArray(), apply(v, range, '^')) << lo << "-" << hi;
    expectValid(rem);
    expectValid(flip);
  }
}

TEST(BitmapRanges, WholeValueSpace) {
  Bitmap b;
  // All 2^32 values make 65536 full containers, and the last key, 65535, is where a 16-bit counter
  // would wrap.
  b.AddRange(0, MaxRange);
  EXPECT_EQ(b.GetCardinality(), MaxRange);
  EXPECT_EQ(b.highlowcontainer.size(), 65536);
  EXPECT_TRUE(b.highlowcontainer.getContainerAtIndex(65535).isFull());
  // The end lies far beyond the value space and is cut back to it, leaving 0 to 4.
  b.RemoveRange(5, ~uint64_t{0});
  EXPECT_EQ(b.ToArray(), (u32s{0, 1, 2, 3, 4}));
  // The first flip fills nearly the whole space and the second must restore the five values and
  // drop the emptied containers.
  b.Flip(0, MaxRange);
  b.Flip(0, MaxRange);
  EXPECT_EQ(b.ToArray(), (u32s{0, 1, 2, 3, 4}));
  b.Flip(0, 5);
  EXPECT_TRUE(b.IsEmpty());
  b.AddRange(MaxRange - 65536, MaxRange);
  EXPECT_EQ(b.highlowcontainer.size(), 1);
  // Three calls that must change nothing: a removal starting past the last value, an inverted
  // range and an empty one.
  b.RemoveRange(MaxRange, MaxRange + 10);
  b.AddRange(6, 5);
  b.Flip(7, 7);
  EXPECT_EQ(b.GetCardinality(), 65536u);
}

TEST(BitmapRanges, BoundBreachesAreFatal) {
  Bitmap b;
  EXPECT_DEATH(b.AddRange(0, MaxRange + 1), "rangeEnd-1 > MaxUint32");
  // The range is inverted as well, yet the limit check comes first and is fatal.
  EXPECT_DEATH(b.Flip(MaxRange + 1, 5), "rangeStart > MaxUint32\\+1");
  EXPECT_DEATH(b.Flip(3, MaxRange + 1), "rangeEnd > MaxUint32\\+1");
  // The expected text shows that -1 arrives as a huge unsigned start and not as a small one.
  EXPECT_DEATH(b.FlipInt(-1, 5), "rangeStart > MaxUint32\\+1");
}

TEST(FastOr, ManyInputsMatchChainedOr) {
  std::mt19937 rng(17);
  // No inputs at all must give an empty bitmap, as the chained form does.
  for (size_t count : {0, 1, 2, 3, 16}) {
    std::vector<Bitmap> inputs;
    std::vector<u32s> before;
    for (size_t i = 0; i < count; ++i) {
      inputs.push_back(bitmapOf(randomSet(rng, 5, 12)));
      if (i % 3 == 1) inputs.back().RunOptimize();
      inputs.back().SetCopyOnWrite(i % 2 == 0);
      before.push_back(inputs.back().ToArray());
    }
    std::vector<const Bitmap*> ptrs;
    Bitmap chained;
    // Pointers are taken after the vector is complete, because growth would move its elements.
    for (const Bitmap& b : inputs) {
      ptrs.push_back(&b);
      chained.Or(b);
    }
    Bitmap u = FastOr(ptrs);
    ASSERT_EQ(u.ToArray(), chained.ToArray()) << count;
    expectValid(u);
    EXPECT_FALSE(u.ToBytes().err) << count;
    // Changing the union must not reach any input, in particular not one with copy on write on.
    u.Flip(0, 1u << 18);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(inputs[i].ToArray(), before[i]);
  }
}

TEST(FastOr, ResultKinds) {
  auto kinds = [](const Bitmap& b) {
    std::vector<int> k;
    for (const auto& c : b.highlowcontainer.containers) k.push_back(c->containerType());
    return k;
  };
  Bitmap one = bitmapOf({1}), two = bitmapOf({2});
  std::vector<const Bitmap*> in = {&one, &two};
  EXPECT_EQ(kinds(FastOr(in)), std::vector<int>{arrayContype});
  Bitmap p1, p2, p3;
  // The three ranges meet without a gap and cover 0 to 65535, so the union must be recognised as
  // full.
  p1.AddRange(0, 30000);
  p2.AddRange(30000, 60000);
  p3.AddRange(60000, 65536);
  in = {&p1, &p2, &p3};
  Bitmap full = FastOr(in);
  EXPECT_TRUE(full.highlowcontainer.getContainerAtIndex(0).isFull());
  // An array united with a run stays small enough for an array: never a small bitmap.
  Bitmap arr = bitmapOf({5, 9}), run;
  // Two values and a run of 100 make 102, well within an array.
  run.AddRange(100, 200);
  in = {&arr, &run};
  EXPECT_EQ(kinds(FastOr(in)), std::vector<int>{arrayContype});
  // The vector has its full size from the start, so the pointers collected below stay valid.
  std::vector<Bitmap> singles(5000);
  in.clear();
  for (uint32_t i = 0; i < 5000; ++i) {
    // The largest low part is 4999 * 13 = 64987, below 65536, so all values stay distinct under
    // key 7. Together they exceed the array limit, which calls for a bitmap.
    singles[i].Add(7u << 16 | (i * 13));
    in.push_back(&singles[i]);
  }
  Bitmap many = FastOr(in);
  EXPECT_EQ(kinds(many), std::vector<int>{bitmapContype});
  EXPECT_EQ(many.GetCardinality(), 5000u);
}

}  // namespace
}  // namespace rivezara::roaring
