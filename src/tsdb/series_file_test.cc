/*
 * Drives a series file through its public calls, mostly on a temporary directory: routing, batch
 * creation, lookup, deletion, closing and reopening. Series are numbered, so the key expected at
 * position i can be rebuilt and compared with what the file returns. Reopening builds a new
 * SeriesFile on the same directory, since one object opens only once, and the ids must come back
 * unchanged. Batch sizes matter: 600 or 1000 keys are enough to reach the worker pool, three are
 * not.
 */
#include "tsdb/series_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <set>
#include <thread>

#include "models/tags_testing.h"
#include "platform/os/test_dir.h"
#include "platform/sync/thread_testing.h"
#include "tsdb/errors.h"
#include "tsdb/series_testing_test.h"

namespace rivezara::tsdb {
namespace {

using testing::Key;
using testing::Named;

// Half open: Range(3, 6) is 3, 4, 5. `to` must not be below `from`, or the unsigned difference
// wraps to a huge size.
std::vector<uint64_t> Range(uint64_t from, uint64_t to) {
  std::vector<uint64_t> v(to - from);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(SeriesFileTest, RoutingForEveryPartition) {
  for (uint64_t p = 0; p < 8; ++p) {
    // The amounts added to p + 1 are 8, 8000 and 2^40, multiples of 8, so the partition stays p:
    // for p = 2 the ids 3, 11 and 8003 give (id - 1) mod 8 = 2.
    for (uint64_t id : {p + 1, p + 9, p + 8 * 1000 + 1, (uint64_t{1} << 40) + p + 1}) {
      EXPECT_EQ(SeriesFile::SeriesIDPartitionID(id), static_cast<int>(p)) << id;
    }
  }
  // 0 - 1 wraps to 2^64 - 1, whose remainder by 8 is 7.
  EXPECT_EQ(SeriesFile::SeriesIDPartitionID(0), 7);
  SeriesFile f("/tmp/x/../sf");
  EXPECT_EQ(f.SeriesPartitionPath(0), "/tmp/sf/00");
  EXPECT_EQ(f.SeriesPartitionPath(7), "/tmp/sf/07");
  struct Case {
    std::string key;
    int partition;
  };
  // Fixed numbers rather than a recomputed hash: a change to the key encoding or the hash would
  // make keys already on disk be looked up in the wrong partition.
  const Case cases[] = {
      {models::AppendSeriesKey("cpu", {}), 5},
      {models::AppendSeriesKey("cpu", models::Tags(std::vector<models::Tag>{{"host", "a"}})), 6},
      {models::AppendSeriesKey("", {}), 7},
      {models::AppendSeriesKey("mem", models::Tags(std::vector<models::Tag>{{"host", "b"}})), 4},
  };
  for (const Case& c : cases) EXPECT_EQ(SeriesFile::SeriesKeyPartitionID(c.key), c.partition);
  EXPECT_EQ(f.SeriesIDPartition(1), nullptr) << "not open";
  EXPECT_EQ(f.DeleteSeriesID(1), ErrInvalidSeriesPartitionID);
}

TEST(SeriesFileTest, BatchesLookupsAndReopen) {
  os::TestDir dir;
  auto f = std::make_unique<SeriesFile>(dir.path());
  ASSERT_FALSE(f->Open());
  EXPECT_TRUE(f->CreateSeriesListIfNotExists({}, {})->empty());

  const auto named = Named(Range(0, 1000));
  auto ids = f->CreateSeriesListIfNotExists(named.names, named.tags);
  ASSERT_TRUE(ids.ok());
  std::set<uint64_t> distinct(ids->begin(), ids->end());
  EXPECT_EQ(distinct.size(), 1000u);
  EXPECT_EQ(distinct.count(0), 0u);
  std::string buf;
  for (uint64_t i = 0; i < 1000; ++i) {
    const uint64_t id = (*ids)[i];
    ASSERT_EQ(SeriesFile::SeriesIDPartitionID(id), SeriesFile::SeriesKeyPartitionID(Key(i)));
    ASSERT_EQ(f->SeriesKey(id), Key(i));
    ASSERT_EQ(f->SeriesID(named.names[i], named.tags[i], buf), id);
  }
  EXPECT_EQ(f->Series((*ids)[5]).tags.GetString("host"), "h5");

  // Two known series and a new one, so a single batch must return found and created ids in the
  // order asked.
  const auto some = Named({3, 999, 1000});
  auto again = f->CreateSeriesListIfNotExists(some.names, some.tags);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)[0], (*ids)[3]);
  EXPECT_EQ((*again)[1], (*ids)[999]);
  ASSERT_FALSE(f->DeleteSeriesID((*ids)[3]));
  EXPECT_TRUE(f->IsDeleted((*ids)[3]));
  EXPECT_FALSE(f->HasSeries(named.names[3], named.tags[3], buf));
  EXPECT_TRUE(f->IsDeleted(0));
  EXPECT_FALSE(f->DeleteSeriesID(0));
  EXPECT_EQ(f->SeriesKey(0), "");
  // 1000 from the first batch plus series 1000; deleting series 3 does not lower the count.
  EXPECT_EQ(f->SeriesCount(), 1001u);

  std::vector<uint64_t> all(ids->begin(), ids->end());
  all.push_back((*again)[2]);
  std::sort(all.begin(), all.end());
  auto it = f->SeriesIDIterator();
  std::vector<uint64_t> listed;
  for (auto e = it->Next(); e->SeriesID != 0; e = it->Next()) listed.push_back(e->SeriesID);
  EXPECT_EQ(listed, all) << "deleted series included, ascending";
  ASSERT_TRUE(f->FileSize().ok());

  ASSERT_FALSE(f->Close());
  EXPECT_EQ(f->Open(), ErrSeriesPartitionReopen);
  // Over 512 keys, so this takes the pool's path after Close and must return the error instead of
  // waiting for workers.
  const auto late = Named(Range(0, 600));
  EXPECT_EQ(f->CreateSeriesListIfNotExists(late.names, late.tags).error(),
            ErrSeriesPartitionClosed);
  f = std::make_unique<SeriesFile>(dir.path());
  ASSERT_FALSE(f->Open());
  for (uint64_t i = 0; i < 1000; ++i) {
    // Series 3 stays deleted across the reopen, and the others keep their ids.
    ASSERT_EQ(f->SeriesID(named.names[i], named.tags[i], buf), i == 3 ? 0 : (*ids)[i]);
  }
  EXPECT_EQ(f->SeriesKeys(*ids)[999], Key(999));
}

// A worker that cannot start fails Open: the workers started are stopped and joined, the
// partitions closed, and a later open finds every series.
TEST(SeriesFileTest, WorkerThatCannotStartFailsOpen) {
  os::TestDir dir;
  const auto named = Named(Range(0, 600));
  std::vector<uint64_t> ids;
  {
    SeriesFile f(dir.path());
    ASSERT_FALSE(f.Open());
    ids = *f.CreateSeriesListIfNotExists(named.names, named.tags);
  }
  {
    SeriesFile f(dir.path());
    // Lives only to the end of this block, so the open after it can start its workers.
    sync::testing::FailThreadStarts failing(3);
    EXPECT_EQ(f.Open().Text(), "start series file workers: Resource temporarily unavailable");
    EXPECT_EQ(f.CreateSeriesListIfNotExists(named.names, named.tags).error(),
              ErrSeriesPartitionClosed);
  }
  SeriesFile f(dir.path());
  ASSERT_FALSE(f.Open());
  EXPECT_EQ(*f.CreateSeriesListIfNotExists(named.names, named.tags), ids);
}

// A part longer than its 16-bit length field could alias another series.
TEST(SeriesFileTest, APartTooLongForItsLengthFieldIsRefused) {
  const std::string attack = testing::AliasingName();
  const std::string aliased = models::AppendSeriesKey(attack, {});
  const models::ParsedSeriesKey read = models::ParseSeriesKey(aliased);
  ASSERT_EQ(read.name, "cpu");
  ASSERT_EQ(read.tags.GetString("host"), "secret");

  os::TestDir dir;
  SeriesFile f(dir.path());
  ASSERT_FALSE(f.Open());
  // The series those bytes name exists.
  SeriesPartition* p = f.SeriesKeyPartition(aliased);
  // Written through the partition directly, because the file's own batch call refuses a name this
  // long.
  const std::string_view keys[] = {aliased};
  const int pids[] = {p->ID()};
  uint64_t ids[] = {0};
  ASSERT_FALSE(p->CreateSeriesListIfNotExists(keys, pids, ids));

  const std::string over(models::MaxSeriesKeyPartSize + 1, 'x');
  struct Case {
    const char* what;
    std::string_view name;
    models::Tags tags;
  } cases[] = {
      {"a name that spells another series", attack, {}},
      {"a name", over, {}},
      {"a tag key", "cpu", models::TagsOf({{over, "a"}})},
      {"a tag value", "cpu", models::TagsOf({{"host", over}})},
  };
  std::string buf;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // After a valid series, which the refused batch must not write either.
    const std::string_view names[] = {"mem", c.name};
    const models::Tags tags[] = {{}, c.tags};
    EXPECT_EQ(f.CreateSeriesListIfNotExists(names, tags).error(), ErrInvalidSeriesKey);
    // In the first case the partition does hold a key with exactly these bytes, so 0 shows that
    // the lookup refuses the name too rather than finding the aliased series.
    EXPECT_EQ(f.SeriesID(c.name, c.tags, buf), 0u);
  }
  EXPECT_EQ(f.SeriesCount(), 1u);
  EXPECT_FALSE(f.HasSeries("mem", {}, buf));
  ASSERT_FALSE(f.Close());
}

TEST(SeriesFileTest, CloseWaitsForReferencesReleasedElsewhere) {
  os::TestDir dir;
  SeriesFile f(dir.path());
  ASSERT_FALSE(f.Open());
  SeriesFile::Reference none = SeriesFile::Retain(nullptr);
  none.Release();
  SeriesFile::Reference ref = f.Retain();
  std::atomic<bool> closed = false;
  std::thread closer([&] {
    EXPECT_FALSE(f.Close());
    closed = true;
  });
  // Gives the closer time to reach its wait. If it starts late the flag is still false, so
  // slowness cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed);
  // The move leaves `ref` empty, so its destructor at the end of the test does not release a
  // second time.
  std::thread([r = std::move(ref)]() mutable { r.Release(); }).join();
  closer.join();
  EXPECT_TRUE(closed);
  f.Wait();
}

}  // namespace
}  // namespace rivezara::tsdb
