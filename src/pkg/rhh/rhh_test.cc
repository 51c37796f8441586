/*
 * Tests the hash map from its placement arithmetic up to random use. The first tests fix exact
 * hashes, distances, capacities and slot positions, so a change to the placement rules shows up
 * there. A longer run then compares the map with std::unordered_map at several load factors, and
 * the last test covers the options that New refuses.
 */
#include "pkg/rhh/rhh.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <random>
#include <unordered_map>

namespace rivezara::pkg::rhh {
namespace {

TEST(RhhTest, HashesDistAndPow2) {
  for (std::string_view k : {"", "a", "cpu,host=a", "\x00\x01"}) {
    const int64_t h = HashKey(k);
    EXPECT_GT(h, 0);
    const auto raw = static_cast<int64_t>(XXH64(k.data(), k.size(), 0));
    EXPECT_EQ(h, raw < 0 ? -raw : raw);
  }
  EXPECT_EQ(HashUint64(0x0102030405060708), HashKey("\x01\x02\x03\x04\x05\x06\x07\x08"));
  // The home slot of hash 13 among 8 slots is 13 & 7 = 5. Slot 6 is therefore 1 past it, and slot
  // 1 is reached by wrapping: (1 + 8 - 5) & 7 = 4.
  EXPECT_EQ(Dist(13, 6, 8), 1);
  EXPECT_EQ(Dist(13, 1, 8), 4);
  EXPECT_EQ(Dist(13, 5, 8), 0);
  const std::pair<int64_t, int64_t> pows[] = {
      {0, 2}, {1, 2}, {2, 2}, {3, 4}, {256, 256}, {257, 512}, {int64_t{1} << 61, int64_t{1} << 61}};
  for (auto [v, want] : pows) EXPECT_EQ(pow2(v), want) << v;
  for (int64_t c : {int64_t{-5}, int64_t{0}, int64_t{1}, int64_t{2}}) {
    EXPECT_EQ(HashMap<int>::New({c, 90})->Cap(), 2);
  }
  EXPECT_EQ(HashMap<int>::New({257, 90})->Cap(), 512);
}

TEST(RhhTest, PutGetReplaceAndGrowth) {
  HashMap<uint64_t> m;
  EXPECT_EQ(m.Get("nope"), nullptr);
  EXPECT_TRUE(std::isnan(m.AverageProbeCount()));
  m.Put("k", 1);
  EXPECT_EQ(m.AverageProbeCount(), 1.0);
  // Put counts the key before looking for it and takes the count back on a replacement, so Len
  // must stay at 1.
  m.Put("k", 2);
  EXPECT_EQ(m.Len(), 1);
  EXPECT_EQ(*m.Get("k"), 2u);
  // The threshold is 256 * 90 / 100 = 230 in integer division. "k" and these 229 keys reach it
  // without passing it; the 231st key doubles the map to 512.
  for (uint64_t i = 1; i < 230; ++i) m.Put("key" + std::to_string(i), i);
  EXPECT_EQ(m.Len(), 230);
  EXPECT_EQ(m.Cap(), 256);
  m.Put("one more", 0);
  EXPECT_EQ(m.Cap(), 512);
  for (uint64_t i = 1; i < 230; ++i) EXPECT_EQ(*m.Get("key" + std::to_string(i)), i);
  EXPECT_EQ(*m.Get("k"), 2u);

  m.Reset();
  EXPECT_EQ(m.Len(), 0);
  EXPECT_EQ(m.Cap(), 512);
  EXPECT_TRUE(m.Keys().empty());
  EXPECT_EQ(m.Get("k"), nullptr);
  EXPECT_EQ(m.Elem(0).second, nullptr);
  // Slot 512 is one past the last, whereas slot 0 above exists but is empty; both give null.
  EXPECT_EQ(m.Elem(512).second, nullptr);
}

TEST(RhhTest, KeysSortedAndSharedHomeSlots) {
  HashMap<int> m = *HashMap<int>::New({8, 90});
  m.Put("b", 1);
  m.Put("ab", 2);
  m.Put("a", 3);
  EXPECT_EQ(m.Keys(), (std::vector<std::string_view>{"a", "ab", "b"}));

  // Keys that all start at slot 3 of an 8-slot map sit in consecutive slots.
  std::vector<std::string> same;
  for (int i = 0; same.size() < 5; ++i) {
    std::string k = "k" + std::to_string(i);
    // With 8 slots the home slot is the hash's low three bits.
    if ((HashKey(k) & 7) == 3) same.push_back(k);
  }
  HashMap<int> h = *HashMap<int>::New({8, 90});
  // The threshold is 8 * 90 / 100 = 7, so five keys cause no growth, which would change the home
  // slots. An element is displaced only by one strictly further from home, so these keys keep
  // their order of insertion and fill slots 3 to 7 without wrapping.
  for (size_t i = 0; i < same.size(); ++i) h.Put(same[i], static_cast<int>(i));
  for (size_t i = 0; i < same.size(); ++i) {
    EXPECT_EQ(*h.Get(same[i]), static_cast<int>(i));
    EXPECT_EQ(h.Elem(3 + i).first, same[i]);
  }
  EXPECT_EQ(h.AverageProbeCount(), 1 + (0 + 1 + 2 + 3 + 4) / 5.0);
}

TEST(RhhTest, AgreesWithUnorderedMap) {
  std::mt19937_64 rng(7);
  // At 100 the table may fill completely. A lookup for an absent key still ends, because its probe
  // distance soon exceeds that of an element it meets.
  for (int lf : {50, 90, 100}) {
    HashMap<uint64_t> m = *HashMap<uint64_t>::New({2, lf});
    std::unordered_map<std::string, uint64_t> want;
    for (int i = 0; i < 20000; ++i) {
      // Keys of 1 to 40 bytes from a small alphabet, so that some repeat and some are long
      // enough to leave the string's inline storage.
      std::string k(1 + rng() % 40, ' ');
      for (char& c : k) c = static_cast<char>('a' + rng() % 3);
      const uint64_t v = rng();
      m.Put(k, v);
      want[k] = v;
      // Comparing everything after each Put would take quadratic time, so the full check runs once
      // in 4096 steps.
      if (i % 4096 == 0) {
        for (const auto& [key, value] : want) ASSERT_EQ(*m.Get(key), value);
      }
    }
    ASSERT_EQ(m.Len(), static_cast<int64_t>(want.size()));
    for (const auto& [key, value] : want) ASSERT_EQ(*m.Get(key), value) << key;
    for (int i = 0; i < 1000; ++i) {
      std::string absent = "absent" + std::to_string(rng());
      EXPECT_EQ(m.Get(absent), nullptr);
    }
    // Uses the same integer division as the map's threshold, so the bound is exact.
    EXPECT_LE(m.Len(), m.Cap() * lf / 100);
    // These are views into the map, so they must be used before the Reset below.
    std::vector<std::string_view> keys = m.Keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), want.size());
    // Reused after a reset, the slots' storage holds new keys correctly.
    m.Reset();
    m.Put("again", 5);
    EXPECT_EQ(*m.Get("again"), 5u);
    EXPECT_EQ(m.Len(), 1);
  }
}

// Options no map can have are the caller's error, never an abort.
TEST(RhhTest, RefusesOptionsOutsideTheirRange) {
  struct Case {
    Options opt;
    const char* text;  // empty when the options are accepted
  };
  const Case cases[] = {
      {{8, 0}, "rhh: load factor 0 is not a percentage from 1 to 100"},
      {{8, -1}, "rhh: load factor -1 is not a percentage from 1 to 100"},
      {{8, 101}, "rhh: load factor 101 is not a percentage from 1 to 100"},
      {{kMaxCapacity + 1, 90}, "rhh: capacity 4294967297 is over the limit of 2^32 slots"},
      {{INT64_MAX, 90}, "rhh: capacity 9223372036854775807 is over the limit of 2^32 slots"},
      {{8, 1}, ""},
      {{8, 100}, ""},
  };
  for (const Case& c : cases) {
    // New must return the error before it builds a map: with INT64_MAX as capacity, pow2 would
    // abort.
    const Result<HashMap<int>> m = HashMap<int>::New(c.opt);
    EXPECT_EQ(m.error().Text(), c.text) << c.opt.Capacity << " " << c.opt.LoadFactor;
    EXPECT_EQ(CheckOptions(c.opt).Text(), c.text);
  }
}

}  // namespace
}  // namespace rivezara::pkg::rhh
