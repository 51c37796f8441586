/*
 * Compares the array, bitmap and run containers with a plain model: a sorted vector of 16-bit
 * values, with expected results from the standard set algorithms. Test values come from shapes()
 * and fixed-seed generators, and makeContainer builds the same values in the kinds under test.
 * In-place results follow the container interface's rule that null means the container itself
 * holds the result. Further tests use small hand-worked inputs for kind changes, range ends, text
 * forms, offsets, run algebra and the messages of fatal checks.
 */
#include <gtest/gtest.h>

#include "roaring/testing_test.h"

namespace rivezara::roaring {
namespace {

using testing::makeContainer;
using testing::shapes;
using testing::vals16;
using testing::valuesOf;

constexpr contype kinds[] = {arrayContype, bitmapContype, run16Contype};

// Both inputs must be sorted, as the standard set algorithms require, and the output is sorted
// too. An operator other than the three named cases gives the difference a - b; callers pass '-'.
vals16 setOp(const vals16& a, const vals16& b, char op) {
  vals16 out;
  auto o = std::back_inserter(out);
  switch (op) {
    case '&':
      std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), o);
      break;
    case '|':
      std::set_union(a.begin(), a.end(), b.begin(), b.end(), o);
      break;
    case '^':
      std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), o);
      break;
    default:
      std::set_difference(a.begin(), a.end(), b.begin(), b.end(), o);
  }
  return out;
}

// A result must hold its exact count and never an array of more than 4096 values.
void expectSound(const container& c, const vals16& want, const std::string& what) {
  SCOPED_TRACE(what);
  // A failed ASSERT leaves only this helper, so the calling test goes on to its next check.
  // Comparing the stored count apart from the values catches a container whose contents are right
  // but whose count is stale.
  ASSERT_EQ(c.getCardinality(), static_cast<int64_t>(want.size()));
  EXPECT_EQ(valuesOf(c), want);
  if (c.containerType() == arrayContype) {
    EXPECT_LE(c.getCardinality(), arrayDefaultMaxSize);
  }
}

// Runs an in-place operation and returns whichever container holds the result. Taking c by value
// keeps the original alive during the call, even when the argument is a temporary clone.
containerPtr inPlace(containerPtr c, containerPtr (container::*op)(const container&),
                     const container& o) {
  containerPtr r = ((*c).*op)(o);
  return r ? r : c;
}

// Every two-operand operation, between every pair of kinds and shapes, against the model.
TEST(ContainerAlgebra, AllPairsMatchReference) {
  std::mt19937 rng(7);
  std::vector<vals16> sets;
  for (const auto& s : shapes()) sets.push_back(s.make(rng));
  for (size_t i = 0; i < sets.size(); ++i) {
    for (size_t j = 0; j < sets.size(); ++j) {
      const vals16 &a = sets[i], &b = sets[j];
      for (contype ka : kinds) {
        // An array container may hold at most 4096 values, so larger sets are tested only as
        // bitmaps and runs.
        if (ka == arrayContype && a.size() > 4096) continue;
        for (contype kb : kinds) {
          if (kb == arrayContype && b.size() > 4096) continue;
          // The digit after each shape name is the kind code: 0 for bitmap, 1 for array, 2 for
          // run.
          std::string what = std::string(shapes()[i].name) + char('0' + ka) + "/" +
                             shapes()[j].name + char('0' + kb);
          SCOPED_TRACE(what);
          auto x = makeContainer(ka, a);
          auto y = makeContainer(kb, b);
          const vals16 andV = setOp(a, b, '&'), orV = setOp(a, b, '|'), xorV = setOp(a, b, '^'),
                       notV = setOp(a, b, '-');
          expectSound(*x->and_(*y), andV, "and");
          expectSound(*x->or_(*y), orV, "or");
          expectSound(*x->xor_(*y), xorV, "xor");
          expectSound(*x->andNot(*y), notV, "andNot");
          EXPECT_EQ(x->andCardinality(*y), static_cast<int64_t>(andV.size()));
          EXPECT_EQ(x->orCardinality(*y), static_cast<int64_t>(orV.size()));
          EXPECT_EQ(x->intersects(*y), !andV.empty());
          EXPECT_EQ(x->equals(*y), a == b);
          // In-place operations work on a clone, because x serves every check in this block and
          // must still equal a at its end.
          expectSound(*inPlace(x->clone(), &container::iand, *y), andV, "iand");
          expectSound(*inPlace(x->clone(), &container::ior, *y), orV, "ior");
          expectSound(*inPlace(x->clone(), &container::iandNot, *y), notV, "iandNot");
          // Lazy unions may leave the count at invalidCardinality (-1). It is then computed here
          // before the comparison; the cast relies on only bitmap containers carrying that mark.
          for (auto lazy : {inPlace(x->clone(), &container::lazyIOR, *y), x->lazyOR(*y)}) {
            if (lazy->getCardinality() == invalidCardinality) {
              static_cast<bitmapContainer&>(*lazy).computeCardinality();
            }
            expectSound(*lazy, orV, "lazy");
          }
          // Operands are unchanged by the operations that make new containers.
          ASSERT_EQ(valuesOf(*x), a);
          ASSERT_EQ(valuesOf(*y), b);
        }
      }
    }
  }
}

// ior and iand receive the same object as target and operand, which would expose a method that
// overwrites values it has yet to read. Both leave the set as it was, so the second call can
// expect the same v.
TEST(ContainerAlgebra, SelfOperandsAreWellDefined) {
  std::mt19937 rng(3);
  for (const auto& s : shapes()) {
    vals16 v = s.make(rng);
    for (contype k : kinds) {
      if (k == arrayContype && v.size() > 4096) continue;
      auto c = makeContainer(k, v);
      expectSound(*inPlace(c, &container::ior, *c), v, "ior self");
      expectSound(*inPlace(c, &container::iand, *c), v, "iand self");
      // This one works on a clone because the expected result is empty.
      expectSound(*inPlace(c->clone(), &container::iandNot, *c), {}, "iandNot self");
    }
  }
}

// Single values, ranks, selects and bounds of every kind against the model.
TEST(ContainerValues, QueriesMatchReference) {
  std::mt19937 rng(11);
  for (const auto& s : shapes()) {
    vals16 v = s.make(rng);
    for (contype k : kinds) {
      if (k == arrayContype && v.size() > 4096) continue;
      SCOPED_TRACE(std::string(s.name) + char('0' + k));
      auto c = makeContainer(k, v);
      EXPECT_EQ(c->minimum(), v.front());
      EXPECT_EQ(c->maximum(), v.back());
      // Starting at 1 relies on v not being empty, as do front() and back() above. Each gap adds a
      // run: in {1, 2, 3, 7, 8} only 7 differs from its predecessor plus one, giving 2. The
      // addition is done in int, so it cannot wrap at 65535.
      int64_t runs = 1;
      for (size_t i = 1; i < v.size(); ++i) runs += v[i] != v[i - 1] + 1;
      EXPECT_EQ(c->numberOfRuns(), runs);
      for (int probe = 0; probe < 300; ++probe) {
        auto x = static_cast<uint16_t>(rng());
        // upper_bound counts the values up to and including x, so rank is inclusive: for {5, 9},
        // rank(5) is 1 and rank(4) is 0.
        auto it = std::upper_bound(v.begin(), v.end(), x);
        EXPECT_EQ(c->rank(x), it - v.begin());
        EXPECT_EQ(c->contains(x), std::binary_search(v.begin(), v.end(), x));
        // selectInt counts from zero, and the remainder keeps j below the number of values.
        size_t j = rng() % v.size();
        EXPECT_EQ(c->selectInt(static_cast<uint16_t>(j)), v[j]);
      }
      vals16 fwd, rev;
      for (auto it = c->getShortIterator(); it->hasNext();) fwd.push_back(it->next());
      for (auto it = c->getReverseIterator(); it->hasNext();) rev.push_back(it->next());
      std::reverse(rev.begin(), rev.end());
      EXPECT_EQ(fwd, v);
      EXPECT_EQ(rev, v);
      std::vector<uint32_t> many;
      auto mit = c->getManyIterator();
      // A buffer of only seven entries makes nextMany stop and resume in the middle of larger
      // containers. The loop ends when it returns 0.
      uint32_t buf[7];
      while (int64_t n = mit->nextMany(0x10000, buf)) many.insert(many.end(), buf, buf + n);
      ASSERT_EQ(many.size(), v.size());
      // The high part 0x10000 passed to nextMany must appear in each value written.
      for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(many[i], 0x10000u | v[i]);
    }
  }
}

// Adds and removes one value at a time through the kind changes, checking the kinds.
TEST(ContainerValues, ThresholdCrossings) {
  containerPtr c = std::make_shared<arrayContainer>();
  // Stores a non-null result in place of c, as the interface demands of its callers; skipping this
  // would leave c on the old container after a change of kind.
  auto add = [&c](int v) {
    if (auto r = c->iaddReturnMinimized(static_cast<uint16_t>(v))) c = r;
  };
  // The even numbers from 0 to 8190 are 4096 values, exactly the most an array may hold.
  for (int v = 0; v < 8192; v += 2) add(v);
  EXPECT_EQ(c->containerType(), arrayContype);
  add(0);  // already present: no change of kind
  EXPECT_EQ(c->containerType(), arrayContype);
  // The 4097th value forces the bitmap, and removing it below must bring the array back.
  add(1);
  EXPECT_EQ(c->containerType(), bitmapContype);
  EXPECT_EQ(c->getCardinality(), 4097);
  if (auto r = c->iremoveReturnMinimized(1)) c = r;
  EXPECT_EQ(c->containerType(), arrayContype);
  EXPECT_EQ(c->getCardinality(), 4096);
  // Fills in whatever is missing; once all 65536 values are present the container is expected to
  // be a single run.
  for (int v = 0; v < 65536; ++v) add(v);
  EXPECT_EQ(c->containerType(), run16Contype);
  EXPECT_TRUE(c->isFull());
  // Run containers keep their kind on single values, even when emptied.
  for (int v = 0; v < 65536; v += 3) c->iremoveReturnMinimized(static_cast<uint16_t>(v));
  EXPECT_EQ(c->containerType(), run16Contype);
  // The multiples of 3 from 0 to 65535 number 65535 / 3 + 1 = 21846.
  EXPECT_EQ(c->getCardinality(), 65536 - 21846);
}

TEST(ContainerRanges, AddRemoveFlipMatchReference) {
  std::mt19937 rng(5);
  for (const auto& s : shapes()) {
    vals16 v = s.make(rng);
    for (contype k : kinds) {
      if (k == arrayContype && v.size() > 4096) continue;
      for (int t = 0; t < 8; ++t) {
        // Ranges are half-open, so b may reach 65536 while a stops at 65535.
        int64_t a = rng() % 65536, b = rng() % 65537;
        // The first round always takes the whole range; the other seven are random.
        if (t == 0) a = 0, b = 65536;
        if (a > b) std::swap(a, b);
        // Empty ranges are not allowed. When a equals b, both are at most 65535, so b stays within
        // 65536.
        if (a == b) ++b;
        SCOPED_TRACE(std::string(s.name) + char('0' + k) + " " + std::to_string(a) + "-" +
                     std::to_string(b));
        vals16 range;
        for (int64_t x = a; x < b; ++x) range.push_back(static_cast<uint16_t>(x));
        auto c = makeContainer(k, v);
        // Each operation gets a fresh clone, so the three start from the same values and c can be
        // checked for changes afterwards.
        auto apply = [&](containerPtr (container::*op)(int64_t, int64_t)) {
          auto cl = c->clone();
          auto r = ((*cl).*op)(a, b);
          return r ? r : cl;
        };
        expectSound(*apply(&container::iaddRange), setOp(v, range, '|'), "iaddRange");
        expectSound(*apply(&container::iremoveRange), setOp(v, range, '-'), "iremoveRange");
        // Flipping a range is the symmetric difference with it: present values inside it vanish
        // and absent ones appear.
        expectSound(*apply(&container::inot), setOp(v, range, '^'), "inot");
        expectSound(*c->not_(a, b), setOp(v, range, '^'), "not");
        ASSERT_EQ(valuesOf(*c), v);
      }
    }
  }
}

// Range ends on present values, where the bounds of the moved tail matter.
TEST(ContainerRanges, BoundsOnPresentValues) {
  const vals16 v = {5, 15, 19, 25};
  // Flipping [10, 20) removes 15 and 19 and brings in the other eight values, while 5 and 25 lie
  // outside and stay.
  vals16 added = {5}, flipped = {5, 10, 11, 12, 13, 14, 16, 17, 18, 25};
  for (uint16_t x = 10; x < 20; ++x) added.push_back(x);
  added.push_back(25);
  for (contype k : kinds) {
    SCOPED_TRACE(int(k));
    auto run = [&](containerPtr (container::*op)(int64_t, int64_t), int64_t a, int64_t b) {
      auto c = makeContainer(k, v);
      auto r = ((*c).*op)(a, b);
      return valuesOf(r ? *r : *c);
    };
    EXPECT_EQ(run(&container::iaddRange, 10, 20), added);
    // The end is exclusive: [15, 20) still takes 19, and [5, 16) below takes 15 but leaves 19.
    EXPECT_EQ(run(&container::iremoveRange, 15, 20), (vals16{5, 25}));
    EXPECT_EQ(run(&container::iremoveRange, 5, 16), (vals16{19, 25}));
    EXPECT_EQ(run(&container::inot, 10, 20), flipped);
  }
}

TEST(ContainerKinds, EfficientKindChoices) {
  struct tc {
    const char* name;
    contype kind;
    vals16 values;
    contype want;
  };
  // Lists the values from a up to but not including b, so span(0, 26) has 26 values.
  auto span = [](int a, int b, int step = 1) {
    vals16 v;
    for (int x = a; x < b; x += step) v.push_back(static_cast<uint16_t>(x));
    return v;
  };
  vals16 twoRuns = {1, 2, 3, 7, 8};
  // The runs of 26 and 25 values pin the exact point where one run stops paying off against an
  // array, so a size comparison that is off by one fails. Spans with step 2 have no two
  // neighbouring values and so as many runs as values. Their 5000 and 15000 values exceed the
  // array limit of 4096, while the small bitmap's 1000 fit.
  const tc cases[] = {
      {"array of two runs becomes runs", arrayContype, twoRuns, run16Contype},
      {"scattered array stays", arrayContype, {1, 5, 9}, arrayContype},
      {"4096 consecutive become one run", arrayContype, span(0, 4096), run16Contype},
      {"run of 26 values stays", run16Contype, span(0, 26), run16Contype},
      {"run of 25 values becomes array", run16Contype, span(0, 25), arrayContype},
      {"alternating bitmap stays", bitmapContype, span(0, 10000, 2), bitmapContype},
      {"bitmap of long run becomes run", bitmapContype, span(0, 10000), run16Contype},
      {"small bitmap becomes array", bitmapContype, span(0, 3000, 3), arrayContype},
      {"many short runs become bitmap", run16Contype, span(0, 30000, 2), bitmapContype},
  };
  for (const tc& t : cases) {
    SCOPED_TRACE(t.name);
    auto c = makeContainer(t.kind, t.values);
    auto r = c->toEfficientContainer();
    const container& got = r ? *r : *c;
    EXPECT_EQ(got.containerType(), t.want);
    // A null result must mean that the kind was already the best one, and a change must return a
    // new container.
    EXPECT_EQ(r == nullptr, t.kind == t.want);
    EXPECT_EQ(valuesOf(got), t.values);
  }
}

TEST(ContainerText, Forms) {
  EXPECT_EQ(makeContainer(arrayContype, {1, 2})->String(), "{1, 2, }");
  EXPECT_EQ(std::make_shared<arrayContainer>()->String(), "{}");
  EXPECT_EQ(makeContainer(bitmapContype, {1, 70})->String(), "1, 70, ");
  EXPECT_EQ(makeContainer(run16Contype, {1, 2, 3, 7})->String(),
            "runContainer16{0:[1, 3], 1:[7, 7], }");
  EXPECT_EQ(std::make_shared<runContainer16>()->String(), "runContainer16{}");
  // A lone interval prints its start and its length, which is last minus start (7 - 5 = 2),
  // whereas the run container above prints start and last.
  EXPECT_EQ(newInterval16Range(5, 7).String(), "[5, 2]");
}

TEST(ContainerOffsets, SplitAtChunkEnd) {
  for (contype k : kinds) {
    // Adding 1 moves 65535 to 65536, which becomes 0 in the second container. The value 63 moves
    // to 64 and so crosses from one 64-bit word of a bitmap to the next.
    auto [low, high] = makeContainer(k, {63, 65534, 65535})->addOffset(1);
    EXPECT_EQ(valuesOf(*low), (vals16{64, 65535}));
    EXPECT_EQ(valuesOf(*high), (vals16{0}));
  }
  // An offset of 64 shifts a bitmap by exactly one word, with no bits moved inside words. 65500 +
  // 64 = 65564, which is 28 past the chunk end.
  auto [low, high] = makeContainer(bitmapContype, {0, 65500})->addOffset(64);
  EXPECT_EQ(valuesOf(*low), (vals16{64}));
  EXPECT_EQ(valuesOf(*high), (vals16{28}));
}

TEST(RunContainer, SearchAddRemoveEdges) {
  // An interval is given as start and length, where length is last minus start: these runs are 10
  // to 20 and 30 to 40.
  runContainer16 rc(std::vector<interval16>{{10, 10}, {30, 10}});
  struct {
    // The index is that of the last run starting at or before the key, even if the key lies past
    // its end, and -1 if there is none. Thus 25 gives run 0, not present. Keys are 64-bit, so
    // 65536 can be asked for.
    int64_t key, which;
    bool present;
  } searches[] = {{5, -1, false}, {10, 0, true},  {20, 0, true},    {25, 0, false},
                  {30, 1, true},  {41, 1, false}, {65536, 1, false}};
  for (auto s : searches) {
    auto r = rc.search(s.key);
    EXPECT_EQ(r.whichInterval16, s.which) << s.key;
    EXPECT_EQ(r.alreadyPresent, s.present) << s.key;
  }
  // The runs 10 to 20 and 22 to 30 lack only 21 between them, so adding it must merge them into
  // one run of 21 values.
  runContainer16 gap(std::vector<interval16>{{10, 10}, {22, 8}});
  EXPECT_TRUE(gap.Add(21));
  EXPECT_EQ(gap.numberOfRuns(), 1);
  EXPECT_EQ(gap.getCardinality(), 21);
  EXPECT_FALSE(gap.Add(21));
  runContainer16 cut(std::vector<interval16>{{10, 10}});
  // Removes the first value, one in the middle and the last: the start moves up, the run splits in
  // two and the end moves down.
  for (uint16_t v : {10, 15, 20}) EXPECT_TRUE(cut.removeKey(v));
  EXPECT_EQ(cut.String(), "runContainer16{0:[11, 14], 1:[16, 19], }");
  EXPECT_EQ(cut.getCardinality(), 8);
}

TEST(RunContainer, RunAlgebraEdges) {
  auto rc = [](std::vector<interval16> iv) { return runContainer16(std::move(iv)); };
  EXPECT_EQ(rc({{0, 2}, {10, 2}}).union_(rc({{3, 6}}))->String(), "runContainer16{0:[0, 12], }");
  // Runs 0 to 4 and 5 to 9 touch without overlapping and must still become one.
  EXPECT_EQ(rc({{0, 4}}).union_(rc({{5, 4}}))->String(), "runContainer16{0:[0, 9], }");
  EXPECT_EQ(rc({{0, 10}, {20, 10}}).intersect(rc({{5, 20}}))->String(),
            "runContainer16{0:[5, 10], 1:[20, 25], }");
  // Taking 5 to 6 and 10 to 12 out of 0 to 20 leaves three pieces.
  EXPECT_EQ(rc({{0, 20}}).AndNotRunContainer16(rc({{5, 1}, {10, 2}}))->String(),
            "runContainer16{0:[0, 4], 1:[7, 9], 2:[13, 20], }");
  auto sub = rc({{0, 10}, {12, 8}});
  // Here the arguments are start and last, unlike the start and length in the braces. Removing 5
  // to 15 trims the end of 0 to 10 and the front of 12 to 20, leaving 5 + 5 values.
  sub.isubtract(newInterval16Range(5, 15));
  EXPECT_EQ(sub.String(), "runContainer16{0:[0, 4], 1:[16, 20], }");
  EXPECT_EQ(sub.getCardinality(), 10);
  // The second run is 10 to 65535, so the complement is just the gap from 5 to 9.
  EXPECT_EQ(rc({{0, 4}, {10, 65525}}).invert()->String(), "runContainer16{0:[5, 9], }");
  EXPECT_EQ(rc({}).invert()->String(), "runContainer16{0:[0, 65535], }");
  // The range is half-open and flips 3 to 7: 3 and 4 go, and 5, 6 and 7 come in.
  EXPECT_EQ(rc({{0, 4}}).Not(3, 8)->String(), "runContainer16{0:[0, 2], 1:[5, 7], }");
}

TEST(RunContainer, CombinedWithWholeBitmaps) {
  // The runs are 10 to 12 and 65530 to 65535. Against a whole bitmap they stand for the values
  // below 65536, so 2^20 is absent from And but kept by Or and Xor.
  runContainer16 rc(std::vector<interval16>{{10, 2}, {65530, 5}});
  Bitmap b = testing::bitmapOf({11, 20, 65535, 1 << 20});
  EXPECT_EQ(rc.And(b).ToArray(), (std::vector<uint32_t>{11, 65535}));
  EXPECT_EQ(rc.Or(b).GetCardinality(), 11u);  // 9 run values, 20 and 2^20
  EXPECT_EQ(rc.Xor(b).ToArray(),
            (std::vector<uint32_t>{10, 12, 20, 65530, 65531, 65532, 65533, 65534, 1 << 20}));
  // None of the three operations may change the bitmap passed in.
  EXPECT_EQ(b.GetCardinality(), 4u);
}

// EXPECT_DEATH runs its statement in a child process, so rc is still intact for the next check.
// The expected text is a regular expression, hence the escaped brackets.
TEST(KindDeath, PreconditionBreachesAreFatal) {
  runContainer16 rc(std::vector<interval16>{{0, 1}, {10, 1}});
  // The runs 0 to 1 and 10 to 11 hold four values, so the valid indexes are 0 to 3.
  EXPECT_DEATH(rc.selectInt16(4), "Cannot select 4 since Cardinality is 4");
  EXPECT_DEATH(rc.iaddRange(5, 5), "invalid 5 = endx >= firstOfRange");
  EXPECT_DEATH(rc.iremoveRange(5, 5), "request to iremove empty set \\[5, 5\\), nothing to do.");
  EXPECT_DEATH(newInterval16Range(5, 4), "last \\(4\\) cannot be smaller than start \\(5\\)");
  auto bc = makeContainer(bitmapContype, {5});
  auto it = bc->getReverseIterator();
  // Takes the only value, so the next call goes past the end.
  it->next();
  EXPECT_DEATH(it->next(),
               "reverseBitmapContainerShortIterator.next\\(\\) going beyond what is available");
}

}  // namespace
}  // namespace rivezara::roaring
