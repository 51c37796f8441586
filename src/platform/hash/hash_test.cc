#include "platform/hash/hash.h"

#include <absl/hash/hash.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/hash/test_colliding_keys.h"

namespace rivezara::hash {
namespace {

// The most keys that share one bucket of a table.
template <class Table>
size_t LongestBucket(const Table& t) {
  size_t most = 0;
  for (size_t b = 0; b < t.bucket_count(); ++b) most = std::max(most, t.bucket_size(b));
  return most;
}

// The keys tests and benchmarks flood tables with do flood std::hash: were libstdc++'s
// hash to change, the tests built on them would pass without showing anything.
TEST(CollidingKeysTest, ShareOneStdHash) {
  for (const std::string_view prefix : {std::string_view(), std::string_view("series-key-head.")}) {
    const std::vector<std::string> keys = CollidingKeys(1000, prefix);
    ASSERT_EQ(keys.size(), 1000u);
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
    const size_t one = std::hash<std::string>{}(keys[0]);
    for (const std::string& k : keys) {
      ASSERT_EQ(k.size(), prefix.size() + 16);
      ASSERT_TRUE(k.starts_with(prefix));
      EXPECT_EQ(std::hash<std::string>{}(k), one) << k;
      EXPECT_EQ(std::hash<std::string_view>{}(k), one) << k;
      for (const unsigned char c : k.substr(prefix.size())) {
        ASSERT_TRUE(c >= 0x20 && c < 0x7f && c != '"' && c != '\\') << k;
      }
    }
  }
}

// Likewise for abseil's hash: the keys share one value of it whatever is hashed before them,
// as a secret mixed in first would be, so the tests built on them show what no seed mends.
TEST(CollidingKeysTest, ShareOneAbseilHash) {
  const std::string prefix(32, 'p');
  const std::vector<std::string> keys = AbseilCollidingKeys(1000, prefix);
  ASSERT_EQ(keys.size(), 1000u);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
  using Salted = absl::Hash<std::pair<uint64_t, absl::string_view>>;
  const size_t one = absl::Hash<absl::string_view>{}(keys[0]), salted = Salted{}({1, keys[0]});
  for (const std::string& k : keys) {
    ASSERT_EQ(k.size(), prefix.size() + 16);
    ASSERT_TRUE(k.starts_with(prefix));
    EXPECT_EQ(absl::Hash<absl::string_view>{}(k), one);
    EXPECT_EQ(absl::Hash<std::string>{}(k), one);
    EXPECT_EQ(Salted{}({1, k}), salted);
  }
}

TEST(HashTest, SpreadsKeysMadeToShareOneHash) {
  const std::vector<MadeKeys> made = KeysOfOneHash(2000, std::string(16, 'p'));
  for (const MadeKeys& m : made) {
    SCOPED_TRACE(m.of);
    StringSet keyed(m.keys.begin(), m.keys.end());
    EXPECT_LE(LongestBucket(keyed), 12u);
    for (const std::string& k : m.keys) EXPECT_TRUE(keyed.contains(std::string_view(k)));
  }
  std::unordered_set<std::string> flooded(made[0].keys.begin(), made[0].keys.end());
  EXPECT_EQ(LongestBucket(flooded), made[0].keys.size());
}

// std::hash of an integer is the integer, so ids that are multiples of a table's bucket
// count all share a bucket of it.
TEST(HashTest, SpreadsIdsThatShareOneStdBucket) {
  std::unordered_set<uint64_t> flooded;
  flooded.reserve(2000);
  const uint64_t step = flooded.bucket_count();
  IntegerSet<uint64_t> keyed;
  keyed.reserve(2000);
  ASSERT_EQ(keyed.bucket_count(), step);
  for (uint64_t i = 1; i <= 2000; ++i) {
    flooded.insert(i * step);
    keyed.insert(i * step);
  }
  EXPECT_EQ(LongestBucket(flooded), 2000u);
  EXPECT_LE(LongestBucket(keyed), 12u);
}

}  // namespace
}  // namespace rivezara::hash
