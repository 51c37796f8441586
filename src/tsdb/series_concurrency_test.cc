// Batches, lookups, compactions and Close side by side (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "pkg/limiter/fixed.h"
#include "platform/os/test_dir.h"
#include "tsdb/series_file.h"
#include "tsdb/series_testing_test.h"

namespace rivezara::tsdb {
namespace {

using testing::Key;

// The writers make 4 * 25 * 40 = 4000 draws from 3000 key numbers, so at least 1000 draws repeat a
// key, within a batch or across writers. A repeat must answer the id given first, even while
// compactions replace index files.
TEST(SeriesConcurrencyTest, BatchesAndLookupsDuringCompactions) {
  os::TestDir dir;
  SeriesFile f(dir.path());
  f.WithMaxCompactionConcurrency(2);
  ASSERT_FALSE(f.Open());
  // At most 3000 keys over 8 partitions average 375 or fewer each, so the threshold is lowered,
  // before any thread starts, to make compactions begin during the batches.
  for (const auto& p : f.Partitions()) p->CompactThreshold = 100;

  std::mutex mu;
  std::map<uint64_t, uint64_t> seen;  // key number -> id, from every writer
  std::atomic<int> writersLeft = 4;
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937_64 rng(w);
      for (int b = 0; b < 25; ++b) {
        std::vector<uint64_t> ns;
        for (int i = 0; i < 40; ++i) ns.push_back(rng() % 3000);
        const auto named = testing::Named(ns);
        auto ids = f.CreateSeriesListIfNotExists(named.names, named.tags);
        ASSERT_TRUE(ids.ok()) << ids.error().Text();
        std::lock_guard lock(mu);
        for (size_t i = 0; i < ns.size(); ++i) {
          // emplace keeps the id noted first, whichever writer noted it, so a later differing id
          // fails here.
          auto [it, fresh] = seen.emplace(ns[i], (*ids)[i]);
          ASSERT_EQ(it->second, (*ids)[i]) << "key " << ns[i] << " got two ids";
        }
      }
      --writersLeft;
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      std::mt19937_64 rng(100 + r);
      std::string buf;
      while (writersLeft > 0) {
        const uint64_t n = rng() % 3000;
        const auto named = testing::Named({n});
        // An id of 0 means the key has not been created yet and proves nothing; any other id must
        // already lead back to its key.
        if (const uint64_t id = f.SeriesID(named.names[0], named.tags[0], buf); id != 0) {
          ASSERT_EQ(f.SeriesKeyCopy(id), Key(n));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();

  // The map held one id per key; the set checks the reverse, that no id serves two keys.
  std::set<uint64_t> ids;
  for (const auto& [n, id] : seen) {
    ASSERT_TRUE(ids.insert(id).second) << "id " << id << " given to two keys";
    ASSERT_EQ(f.SeriesKey(id), Key(n));
  }
  // A compaction ends on its own task, after the batch that started it: the index is looked
  // for once those started have ended (Close would stop them), within a minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  const auto partitions = f.Partitions();
  while (std::any_of(partitions.begin(), partitions.end(),
                     [](const auto& p) { return p->Compacting(); }) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The directory started empty, so an index file in even one partition shows that a compaction
  // was put in place.
  bool compacted = false;
  for (int i = 0; i < 8; ++i) {
    compacted = compacted || std::filesystem::exists(f.SeriesPartitionPath(i) + "/index");
  }
  EXPECT_TRUE(compacted);
  ASSERT_FALSE(f.Close());
}

// One batch of 30000 keys gives the compaction enough work to be still running when Close is
// called; the ids must survive a reopen however far it got.
TEST(SeriesConcurrencyTest, CloseDuringCompaction) {
  os::TestDir dir;
  std::vector<std::string> keys;
  for (uint64_t i = 0; i < 30000; ++i) keys.push_back(Key(i));
  std::vector<std::string_view> views(keys.begin(), keys.end());
  std::vector<int> pids(keys.size(), 0);
  std::vector<uint64_t> ids(keys.size(), 0);
  {
    // The inner scope destroys this partition before a second one opens the same directory.
    SeriesPartition p(0, dir.path(), pkg::limiter::NewFixed(1));
    p.CompactThreshold = 1;
    ASSERT_FALSE(p.Open());
    ASSERT_FALSE(p.CreateSeriesListIfNotExists(views, pids, ids));
    EXPECT_TRUE(p.Compacting());
    ASSERT_FALSE(p.Close());
    EXPECT_FALSE(p.Compacting()) << "Close waits for the task";
  }
  SeriesPartition p(0, dir.path(), pkg::limiter::Fixed());
  ASSERT_FALSE(p.Open());
  // Every 101st key is sampled, 298 in all.
  for (size_t i = 0; i < keys.size(); i += 101) ASSERT_EQ(p.FindIDBySeriesKey(keys[i]), ids[i]);
}

}  // namespace
}  // namespace rivezara::tsdb
