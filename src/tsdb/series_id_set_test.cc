/*
 * Checks the id set against std::set on random data, then through small cases, its binary forms
 * and concurrent threads, and ends the single-threaded part with the slice iterator. The random
 * runs work out the expected union, intersection and difference separately and compare ascending
 * lists. A locking mistake can show up as a thread that never finishes, so the test over swapped
 * roles watches a deadline instead of relying on join.
 */
#include "tsdb/series_id_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "platform/io/adapters.h"
#include "tsdb/series_id_iterator.h"

namespace rivezara::tsdb {
namespace {

using Ids = std::vector<uint64_t>;

// Ids spread over a few 2^16 chunks, so that the bitmap uses several kinds of container.
Ids randomIDs(std::mt19937_64& rng, size_t n) {
  // `low` fits in the 17 bits that the shift leaves free, so the two parts never overlap: chunk 1
  // covers 131072 to 201072. Because 70000 is above 65535, each chunk also reaches into a second
  // block of 2^16. Ids may repeat.
  std::uniform_int_distribution<uint64_t> chunk(0, 3), low(0, 70000);
  Ids ids;
  for (size_t i = 0; i < n; ++i) ids.push_back(chunk(rng) << 17 | low(rng));
  return ids;
}

Ids sorted(const std::set<uint64_t>& s) { return Ids(s.begin(), s.end()); }

TEST(SeriesIDSetTest, OperationsAgreeWithStdSet) {
  std::mt19937_64 rng(23);
  for (size_t n : {0, 10, 5000, 60000}) {
    // The + 3 keeps b non-empty when n is 0, so an empty set also meets a filled one.
    const Ids a = randomIDs(rng, n), b = randomIDs(rng, n / 2 + 3);
    const std::set<uint64_t> sa(a.begin(), a.end()), sb(b.begin(), b.end());
    SeriesIDSet x(a), y(b);
    EXPECT_EQ(x.Cardinality(), sa.size());
    EXPECT_EQ(x.Slice(), sorted(sa));

    std::set<uint64_t> both, only;
    for (uint64_t v : sa) (sb.count(v) ? both : only).insert(v);
    EXPECT_EQ(x.And(y).Slice(), sorted(both));
    EXPECT_EQ(x.AndNot(y).Slice(), sorted(only));
    EXPECT_EQ(x.Slice(), sorted(sa)) << "And and AndNot leave their inputs alone";

    std::set<uint64_t> all = sa;
    all.insert(sb.begin(), sb.end());
    // Clones, because the next three operations change the set they are called on and x is still
    // needed.
    SeriesIDSet merged = x.Clone(), inPlace = x.Clone(), diffed = x.Clone();
    merged.Merge({&y});
    inPlace.MergeInPlace(y);
    diffed.Diff(y);
    EXPECT_EQ(merged.Slice(), sorted(all));
    EXPECT_TRUE(merged.Equals(inPlace));
    EXPECT_EQ(diffed.Slice(), sorted(only));
    EXPECT_EQ(y.Slice(), sorted(sb));

    Ids walked;
    x.ForEach([&](uint64_t id) { walked.push_back(id); });
    EXPECT_EQ(walked, sorted(sa));
    // Ids of b that x lacks are removed too, which must change nothing.
    for (uint64_t v : b) x.Remove(v);
    EXPECT_EQ(x.Slice(), sorted(only));
  }
}

TEST(SeriesIDSetTest, SmallCases) {
  SeriesIDSet s;
  EXPECT_EQ(s.Cardinality(), 0u);
  // The empty bitmap counts 8 bytes, and the set adds 32.
  EXPECT_EQ(s.Bytes(), 40);
  EXPECT_EQ(s.String(), "{}");
  s.AddMany({});
  s.Add(7);
  s.Add(7);
  s.Remove(8);
  s.AddMany(Ids{3, 1});
  EXPECT_TRUE(s.Contains(3));
  EXPECT_FALSE(s.Contains(2));
  EXPECT_EQ(s.String(), "{1,3,7}");
  EXPECT_TRUE(s.Equals(s));
  s.MergeInPlace(s);
  s.Merge({});
  // Locking s once per mention would block the thread on itself.
  s.Merge({&s, &s});
  EXPECT_EQ(s.Slice(), (Ids{1, 3, 7}));
  EXPECT_EQ(s.And(s).Slice(), (Ids{1, 3, 7}));
  EXPECT_EQ(s.AndNot(s).Cardinality(), 0u);
  SeriesIDSet emptied = s.Clone();
  emptied.Diff(emptied);
  EXPECT_EQ(emptied.Cardinality(), 0u) << "a set diffed with itself locks itself once";
  EXPECT_TRUE(s.Equals(SeriesIDSet{7, 3, 1}));
  s.Clear();
  EXPECT_EQ(s.Cardinality(), 0u);
}

TEST(SeriesIDSetTest, EmptyAddManyTakesNoLock) {
  SeriesIDSet s;
  // Held exclusively here, so if AddMany touched the lock the thread would block and the join
  // below would never return.
  s.Lock();
  std::thread t([&] { s.AddMany({}); });
  t.join();
  s.Unlock();
}

TEST(SeriesIDSetTest, IdsAboveTheLow32BitsAlias) {
  SeriesIDSet s;
#ifdef NDEBUG
  s.Add(uint64_t{1} << 32 | 5);
  EXPECT_TRUE(s.Contains(5));
  EXPECT_EQ(s.Slice(), Ids{5});
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(s.Add(uint64_t{1} << 32 | 5), "alias");
#endif
}

TEST(SeriesIDSetTest, BinaryFormReadsBack) {
  std::mt19937_64 rng(5);
  const SeriesIDSet s(randomIDs(rng, 20000));
  io::StringWriter w;
  const auto written = s.WriteTo(w);
  ASSERT_FALSE(written.err);
  EXPECT_EQ(written.value, static_cast<int64_t>(w.str().size()));

  SeriesIDSet copied;
  ASSERT_FALSE(copied.UnmarshalBinary(w.str()));
  EXPECT_TRUE(copied.Equals(s));

  // The set keeps the buffer it views; changes copy a container first.
  SeriesIDSet viewed;
  {
    // After this block the set's own reference to the bytes is the only one left, so using them
    // later relies on it.
    auto bytes = std::make_shared<const std::string>(w.str());
    ASSERT_FALSE(viewed.UnmarshalBinaryUnsafe(bytes));
  }
  SeriesIDSet clone = viewed.Clone();
  viewed.Clear();
  EXPECT_TRUE(clone.Equals(s)) << "a clone holds the buffer too";
  // The containers may view a const string, so this change has to go to a copy.
  clone.Add(1);
  EXPECT_TRUE(clone.Contains(1));

  SeriesIDSet bad;
  EXPECT_TRUE(bad.UnmarshalBinary("xx"));
  EXPECT_TRUE(bad.UnmarshalBinaryUnsafe(std::make_shared<const std::string>("short")));
}

TEST(SeriesIDSliceIteratorTest, HandsOutIdsThenTheEnd) {
  SeriesIDSliceIterator it({3, 1, 9});
  EXPECT_EQ(it.Next()->SeriesID, 3u);
  EXPECT_EQ(it.SeriesIDSet().Slice(), (Ids{1, 9}));
  EXPECT_EQ(it.Next()->SeriesID, 1u);
  EXPECT_EQ(it.Next()->SeriesID, 9u);
  // The end is not a one-time answer: a second call must give the zero element again.
  for (int i = 0; i < 2; ++i) {
    auto e = it.Next();
    EXPECT_EQ(e->SeriesID, 0u);
    EXPECT_EQ(e->Expr, nullptr);
  }
  EXPECT_FALSE(it.Close());
}

// Adds that race a Merge into the same set are all kept.
TEST(SeriesIDSetConcurrencyTest, AddRacingMergeLosesNothing) {
  SeriesIDSet target, a(Ids{1, 2, 3}), b(Ids{100000, 200000});
  std::atomic<bool> stop = false;
  // If Merge read and assigned under separate locks, an id added between the two would vanish when
  // the result is stored.
  std::thread adder([&] {
    for (uint64_t id = 1000; id < 6000; ++id) target.Add(id);
    stop = true;
  });
  std::thread reader([&] {
    while (!stop) (void)target.Contains(1000);
  });
  // Runs at least once, so the ids of a and b arrive even if the adder finishes first.
  do {
    target.Merge({&a, &b});
  } while (!stop);
  adder.join();
  reader.join();
  for (uint64_t id = 1000; id < 6000; ++id) ASSERT_TRUE(target.Contains(id)) << id;
  EXPECT_TRUE(target.Contains(3));
  EXPECT_TRUE(target.Contains(200000));
}

// Every operation over two sets runs beside the same operation with the roles swapped
// (A.MergeInPlace(B) beside B.MergeInPlace(A), and so on) and beside the read-only ones,
// without two of them each holding a lock the other waits for.
TEST(SeriesIDSetConcurrencyTest, OppositeRolesDoNotDeadlock) {
  SeriesIDSet a(Ids{1, 2, 3, 70000}), b(Ids{3, 100000, 200000});
  using Op = void (*)(SeriesIDSet & self, SeriesIDSet & other);
  const Op ops[] = {
      [](SeriesIDSet& x, SeriesIDSet& y) { x.MergeInPlace(y); },
      [](SeriesIDSet& x, SeriesIDSet& y) { x.Merge({&y}); },
      [](SeriesIDSet& x, SeriesIDSet& y) {
        // Diff may take 3 out of x, so it is put back. A thread running this operation ends with
        // that Add, which makes the final checks on 3 hold.
        x.Diff(y);
        x.Add(3);
      },
      [](SeriesIDSet& x, SeriesIDSet& y) {
        (void)x.Equals(y);
        (void)x.And(y);
        (void)x.AndNot(y);
      },
  };
  std::atomic<size_t> finished = 0;
  std::vector<std::thread> threads;
  for (const Op op : ops) {
    for (const bool swapped : {false, true}) {
      // op and swapped are captured by value, because the loop variables change or end while the
      // thread runs.
      threads.emplace_back([&, op, swapped] {
        for (int i = 0; i < 3000; ++i) swapped ? op(b, a) : op(a, b);
        ++finished;
      });
    }
  }
  // A deadlocked thread can be neither joined nor stopped: give up on the process.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Eight threads: four operations in two roles. Joining right away would hang on a deadlock, so
  // the count of finished threads is polled first.
  while (finished < threads.size()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "two-set operations deadlocked: %zu of %zu threads finished\n",
                   finished.load(), threads.size());
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(a.Contains(3));
  EXPECT_TRUE(b.Contains(3));
}

}  // namespace
}  // namespace rivezara::tsdb
