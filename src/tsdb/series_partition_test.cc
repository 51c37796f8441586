/*
 * Drives a series partition through creation, deletion, compaction, reopening and closing, and
 * checks the ids and keys it answers with. A helper owns the temporary directory and swaps the
 * partition object over the same files, so a test can tell what survives on disk from what lived
 * in memory. A model of live and deleted keys judges the randomized test. Compactions may run on
 * another thread once a threshold is passed, so tests that expect the index file wait for them
 * first.
 */
#include "tsdb/series_partition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "models/fields.h"
#include "models/series_key.h"
#include "pkg/limiter/fixed.h"
#include "platform/hash/test_colliding_keys.h"
#include "platform/os/test_dir.h"
#include "platform/sync/thread_testing.h"
#include "tsdb/errors.h"
#include "tsdb/series_compactor.h"
#include "tsdb/series_testing_test.h"

namespace rivezara::tsdb {
namespace {

using testing::Key;

// A partition in a temporary directory, reopened at will.
class Partition {
 public:
  explicit Partition(int id = 3, int threshold = DefaultSeriesPartitionCompactThreshold,
                     pkg::limiter::Fixed limiter = pkg::limiter::NewFixed(1))
      : id_(id), threshold_(threshold), limiter_(std::move(limiter)) {
    EXPECT_FALSE(Reopen());
  }

  // Puts a new object over the same path, as a closed partition refuses Open. The threshold is a
  // field of the object, so it is set again each time, before Open.
  Error Reopen() {
    if (p_) {
      EXPECT_FALSE(p_->Close());
    }
    p_ = std::make_unique<SeriesPartition>(id_, dir_.path() + "/p", limiter_);
    p_->CompactThreshold = threshold_;
    return p_->Open();
  }

  // The ids of the keys, created where missing.
  Result<std::vector<uint64_t>> Create(const std::vector<std::string>& keys) {
    std::vector<std::string_view> views(keys.begin(), keys.end());
    std::vector<int> pids(keys.size(), id_);
    std::vector<uint64_t> ids(keys.size(), 0);
    RZ_RETURN_IF_ERROR(p_->CreateSeriesListIfNotExists(views, pids, ids));
    return ids;
  }

  // Polls for up to 10000 sleeps of a millisecond, about ten seconds. A failed ASSERT ends only
  // this helper; the calling test carries on.
  void WaitCompaction() const {
    for (int i = 0; i < 10000 && p_->Compacting(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(p_->Compacting());
  }

  // Includes the ids of deleted series, as the log keeps their insert entries.
  std::vector<uint64_t> LoggedIDs() const {
    std::vector<uint64_t> ids;
    p_->AppendSeriesIDs(ids);
    return ids;
  }

  SeriesPartition* operator->() { return p_.get(); }
  std::string Path(const std::string& name) const { return dir_.path() + "/p/" + name; }

 private:
  os::TestDir dir_;
  int id_, threshold_;
  pkg::limiter::Fixed limiter_;
  std::unique_ptr<SeriesPartition> p_;
};

// The ids a partition has handed out, checked against what it answers.
struct Model {
  std::map<std::string, uint64_t> live;
  std::map<uint64_t, std::string> deleted;
  std::set<uint64_t> used;

  // Takes the answers in batch order: for a key repeated within the batch, the first answer fills
  // live and the second must match it. A deleted key has left live, so it must come back with an
  // unused id.
  void Created(const std::string& key, uint64_t id, int partition) {
    if (auto it = live.find(key); it != live.end()) {
      EXPECT_EQ(id, it->second) << "an existing key keeps its id";
      return;
    }
    EXPECT_TRUE(used.insert(id).second) << "id " << id << " handed out twice";
    // Ids step by 8 from partition + 1: partition 3 hands out 4, 12, 20, which leave 4 modulo 8,
    // and partition 7 hands out 8, 16, which leave 0.
    EXPECT_EQ(id % 8, static_cast<uint64_t>(partition + 1) % 8);
    live[key] = id;
  }

  // A deleted key that was created again is in both maps: its old id must stay deleted while the
  // key finds the new one. If it was not created again, the key finds 0.
  void Check(SeriesPartition& p) const {
    for (const auto& [key, id] : live) {
      ASSERT_EQ(p.FindIDBySeriesKey(key), id);
      ASSERT_EQ(p.SeriesKey(id), key);
      ASSERT_FALSE(p.IsDeleted(id));
    }
    for (const auto& [id, key] : deleted) {
      ASSERT_TRUE(p.IsDeleted(id));
      auto it = live.find(key);
      ASSERT_EQ(p.FindIDBySeriesKey(key), it == live.end() ? 0 : it->second);
    }
  }
};

TEST(SeriesPartitionTest, IdsAgreeWithAModelAcrossReopensAndCompactions) {
  // The 1200 draws from 401 possible keys repeat many of them, and a threshold of 40 makes
  // compactions come due during the rounds.
  Partition p(3, 40);
  Model m;
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<uint64_t> pick(0, 400);
  for (int round = 0; round < 6; ++round) {
    for (int batch = 0; batch < 20; ++batch) {
      std::vector<std::string> keys;
      for (int i = 0; i < 10; ++i) keys.push_back(Key(pick(rng)));
      keys.push_back(keys.front());  // repeated within the call
      auto ids = p.Create(keys);
      ASSERT_TRUE(ids.ok()) << ids.error().Text();
      for (size_t i = 0; i < keys.size(); ++i) m.Created(keys[i], (*ids)[i], 3);
      if (batch % 3 == 0 && !m.live.empty()) {
        auto victim = std::next(m.live.begin(), static_cast<long>(rng() % m.live.size()));
        ASSERT_FALSE(p->DeleteSeriesID(victim->second));
        ASSERT_FALSE(p->DeleteSeriesID(victim->second)) << "deleting twice writes nothing";
        m.deleted[victim->second] = victim->first;
        m.live.erase(victim);
      }
    }
    // Runs before the wait, so a compaction may still be under way while the lookups are compared.
    // The check after Reopen sees the state rebuilt from disk.
    m.Check(*p.operator->());
    p.WaitCompaction();
    ASSERT_FALSE(p.Reopen());
    m.Check(*p.operator->());
  }
  EXPECT_TRUE(std::filesystem::exists(p.Path("index"))) << "compaction ran";
  EXPECT_EQ(p->SeriesCount(), m.used.size());
  EXPECT_EQ(p.LoggedIDs().size(), m.used.size());
}

// A batch of new keys made to share one hash costs what a batch of plain keys costs: the keys
// are the writer's, and the batch's table of the ids it made hashes them with a key. Abseil's
// hash of the keys kept std::hash's collisions, and had collisions of its own that no seed
// changed.
TEST(SeriesPartitionTest, CollidingKeysCostWhatPlainKeysCost) {
  constexpr size_t kKeys = 10000;
  // m7 with one tag k of 16 bytes, the last 16 of its 32-byte key.
  auto key = [](std::string_view value) {
    return models::AppendSeriesKey("mmmmmmm", models::NewTags({{"k", std::string(value)}}));
  };
  const std::string head = key(std::string(16, 'v'));
  ASSERT_EQ(head.size(), 32u);
  std::vector<std::string> plain;
  for (const std::string& v : hash::PlainKeys(kKeys)) plain.push_back(key(v));
  for (const hash::MadeKeys& made :
       hash::KeysOfOneHash(kKeys, std::string_view(head).substr(0, 16))) {
    SCOPED_TRACE(made.of);
    // Each run gets an empty partition, so every key needs a new id, and the count shows that the
    // keys are distinct.
    const hash::Costs c = hash::CostsOf(plain, made.keys, [](const std::vector<std::string>& keys) {
      Partition p;
      auto ids = p.Create(keys);
      ASSERT_TRUE(ids.ok()) << ids.error().Text();
      EXPECT_EQ(p->SeriesCount(), keys.size());
    });
    EXPECT_LT(c.colliding, 4 * c.plain) << c;
  }
}

TEST(SeriesPartitionTest, FirstIdsAndPositionsOfOtherPartitions) {
  for (int id : {0, 7}) {
    Partition p(id);
    EXPECT_TRUE(std::filesystem::exists(p.Path("0000")));
    std::vector<std::string> keys = {Key(1), Key(2), Key(1)};
    std::vector<std::string_view> views(keys.begin(), keys.end());
    // The third key is addressed to another partition: its slot must stay at 77, though the same
    // key has just got an id here.
    std::vector<int> pids = {id, id, id == 0 ? 1 : 0};
    std::vector<uint64_t> ids = {0, 0, 77};
    ASSERT_FALSE(p->CreateSeriesListIfNotExists(views, pids, ids));
    EXPECT_EQ(ids, (std::vector<uint64_t>{uint64_t(id) + 1, uint64_t(id) + 9, 77}));
  }
}

TEST(SeriesPartitionTest, DeletedSeriesComeBackUnderANewId) {
  Partition p;
  const uint64_t first = (*p.Create({Key(1)}))[0];
  ASSERT_FALSE(p->DeleteSeriesID(first));
  ASSERT_FALSE(p->DeleteSeriesID(12345)) << "an unknown id writes nothing";
  EXPECT_EQ(p->FindIDBySeriesKey(Key(1)), 0u);
  EXPECT_EQ(p->SeriesKey(first), Key(1)) << "the key stays until a compaction";
  const uint64_t again = (*p.Create({Key(1)}))[0];
  EXPECT_EQ(again, first + 8);
  EXPECT_EQ(p.LoggedIDs(), (std::vector<uint64_t>{first, again}));
  EXPECT_EQ(p->Series(again).name, "cpu");
  EXPECT_EQ(p->Series(0).name, "");
  ASSERT_FALSE(SeriesPartitionCompactor().Compact(*p.operator->()));
  EXPECT_EQ(p->SeriesKey(first), "") << "the compaction left the deleted id out";
  EXPECT_TRUE(p->IsDeleted(first));
  EXPECT_EQ(p->SeriesKey(again), Key(1));
  ASSERT_FALSE(p.Reopen());
  EXPECT_EQ(p->SeriesKey(first), "");
  EXPECT_EQ(p->FindIDBySeriesKey(Key(1)), again);
}

// The ids are 4 and 12. Neither the tombstone for 12 nor the empty segment 0001 may lower the next
// id, which must be 20; the last segment alone has no id to continue from.
TEST(SeriesPartitionTest, NextIdComesFromTheNewestSegmentWithInserts) {
  Partition p;
  const uint64_t last = (*p.Create({Key(1), Key(2)}))[1];
  ASSERT_FALSE(p->DeleteSeriesID(last));
  ASSERT_FALSE(p->Close());
  // A newer segment holding no insert entry.
  ASSERT_TRUE(CreateSeriesSegment(1, p.Path("0001")).ok());
  ASSERT_FALSE(p.Reopen());
  EXPECT_EQ((*p.Create({Key(3)}))[0], last + 8);
  EXPECT_EQ(p->FindIDBySeriesKey(Key(1)), last - 8);
}

TEST(SeriesPartitionTest, CompactionSwitches) {
  Partition p(0, 1);
  // Disabling is counted: two calls need two enables before a threshold of 1 lets a creation
  // compact.
  p->DisableCompactions();
  p->DisableCompactions();
  p->EnableCompactions();
  ASSERT_TRUE(p.Create({Key(1)}).ok());
  p.WaitCompaction();
  EXPECT_FALSE(std::filesystem::exists(p.Path("index"))) << "still disabled once";
  p->EnableCompactions();
  ASSERT_TRUE(p.Create({Key(2)}).ok());
  p.WaitCompaction();
  EXPECT_TRUE(std::filesystem::exists(p.Path("index")));
  EXPECT_EQ(p->FindIDBySeriesKey(Key(1)), 1u);

  Partition none(0, 1, pkg::limiter::Fixed());
  ASSERT_TRUE(none.Create({Key(1)}).ok());
  EXPECT_FALSE(none->Compacting());
  EXPECT_FALSE(std::filesystem::exists(none.Path("index"))) << "no limiter, no compaction";
}

// A compaction whose thread cannot start is skipped: the ids stand, the limiter is given
// back, and the next creation past the threshold compacts.
TEST(SeriesPartitionTest, CompactionThatCannotStartIsSkipped) {
  Partition p(0, 1);
  {
    // Thread starts fail until this block ends, so the creation after it can start its compaction.
    sync::testing::FailThreadStarts failing;
    ASSERT_EQ(*p.Create({Key(1)}), std::vector<uint64_t>{1});
    EXPECT_EQ(failing.failed(), 1);
  }
  EXPECT_FALSE(p->Compacting());
  EXPECT_FALSE(std::filesystem::exists(p.Path("index")));
  // The limiter comes from NewFixed(1): a slot kept by the failed start would leave none for this
  // compaction.
  ASSERT_EQ(*p.Create({Key(2)}), std::vector<uint64_t>{9});
  p.WaitCompaction();
  EXPECT_TRUE(std::filesystem::exists(p.Path("index")));
  ASSERT_FALSE(p.Reopen());
  EXPECT_EQ(p->FindIDBySeriesKey(Key(1)), 1u);
  EXPECT_EQ(p->FindIDBySeriesKey(Key(2)), 9u);
}

TEST(SeriesPartitionTest, LogRollsOverAndRefusesWhatNoSegmentHolds) {
  Partition p;
  const std::string big(60000, 'x');
  std::vector<std::string> keys;
  // 75 keys of a little over 60000 bytes exceed 4.5 million bytes, while segment 0 holds 4 MiB
  // (4194304), so the last keys go to segment 1.
  for (int i = 0; i < 75; ++i) {
    keys.push_back(
        models::AppendSeriesKey("cpu", models::Tags({{"host", std::to_string(i)}, {"blob", big}})));
  }
  auto ids = p.Create(keys);
  ASSERT_TRUE(ids.ok());
  EXPECT_TRUE(std::filesystem::exists(p.Path("0001")));
  EXPECT_EQ(p->SeriesKey(ids->back()), keys.back());
  // The unlocked accessors, read while nothing writes.
  const std::span<const SeriesSegment> segments = p->Segments();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].Path(), p.Path("0000"));
  EXPECT_EQ(segments[1].Path(), p.Path("0001"));
  EXPECT_EQ(p->Index().Count(), keys.size());
  EXPECT_EQ(p->Index().FindIDBySeriesKey(segments, keys.back()), ids->back());

  // A key larger than the next segment (16 MiB): refused before rolling over.
  std::vector<models::Tag> tags;
  std::vector<std::string> names;
  // 290 values of 60000 bytes come to 17.4 million, above the 16777216 bytes of segment 2.
  for (int i = 0; i < 290; ++i) names.push_back(fmt::format("t{:03}", i));
  for (const std::string& n : names) tags.emplace_back(n, std::string_view(big));
  const std::string huge = models::AppendSeriesKey("cpu", models::Tags(tags));
  auto refused = p.Create({huge});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is(ErrSeriesSegmentNotWritable));
  EXPECT_FALSE(std::filesystem::exists(p.Path("0002")));
  auto after = p.Create({Key(1)});
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(std::filesystem::exists(p.Path("0002"))) << "the active segment stays";
  EXPECT_EQ((*after)[0], ids->back() + 8) << "the refused key used no id";
  ASSERT_FALSE(p.Reopen());
  EXPECT_EQ(p->FindIDBySeriesKey(Key(1)), (*after)[0]);
}

// A key the log could not read back (a tag value past 65535 bytes, whose length does not fit
// its field; a key shorter than it says) would end the log's walk on reopen and hide every
// later entry.
TEST(SeriesPartitionTest, MalformedKeysAreRefusedBeforeAnyWrite) {
  Partition p;
  const std::string overlong = models::AppendSeriesKey(
      "cpu", models::Tags({{"blob", std::string(models::MaxKeyLength + 1, 'x')}}));
  for (const std::string& bad : {overlong, std::string(1, '\x05')}) {
    // The bad key stands between two valid ones, so checking each key only as it is written would
    // already have logged Key(1).
    auto refused = p.Create({Key(1), bad, Key(2)});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().Is(ErrInvalidSeriesKey));
  }
  const auto ids = p.Create({Key(1), Key(2)});
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ((*ids)[0], 4u) << "nothing of the refused batches took an id";
  ASSERT_FALSE(p.Reopen());
  EXPECT_EQ(p->FindIDBySeriesKey(Key(1)), (*ids)[0]);
  EXPECT_EQ(p->FindIDBySeriesKey(Key(2)), (*ids)[1]);
}

// Reads on a closed partition answer as if it were empty, while writes return an error. A second
// Close succeeds, but Open does not revive the object.
TEST(SeriesPartitionTest, ClosedPartitions) {
  Partition p;
  ASSERT_FALSE(p->Close());
  ASSERT_FALSE(p->Close());
  EXPECT_EQ(p->Open(), ErrSeriesPartitionReopen);
  EXPECT_EQ(p.Create({Key(1)}).error(), ErrSeriesPartitionClosed);
  EXPECT_EQ(p->DeleteSeriesID(4), ErrSeriesPartitionClosed);
  EXPECT_EQ(p->FindIDBySeriesKey(Key(1)), 0u);
  EXPECT_FALSE(p->IsDeleted(4));
  EXPECT_EQ(p->SeriesCount(), 0u);
}

}  // namespace
}  // namespace rivezara::tsdb
