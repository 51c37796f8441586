#include "pkg/snowflake/snowflake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace rivezara::pkg::snowflake {
namespace {

std::string Text(uint64_t id) {
  std::string s(kTextLength, ' ');
  Encode(id, std::span<char, kTextLength>(s.data(), kTextLength));
  return s;
}

TEST(SnowflakeTest, TextEncoding) {
  EXPECT_EQ(Text(0), "00000000000");
  EXPECT_EQ(Text(~uint64_t{0}), "F~~~~~~~~~~");
  EXPECT_EQ(Text(63), "0000000000~");
  EXPECT_EQ(Text(64 + 37), "0000000001a");
  EXPECT_EQ(Text(uint64_t{1} << 60), "10000000000");
}

TEST(SnowflakeTest, LayoutAndSequenceWithinAMillisecond) {
  int64_t now = kEpochMillis + 1000;
  Generator g(5, [&] { return now; });
  EXPECT_EQ(g.MachineID(), 5u);
  uint64_t first = g.Next();
  EXPECT_EQ(first >> 22, 1000u);
  EXPECT_EQ((first >> 12) & 1023, 5u);
  EXPECT_EQ(first & 0xFFF, 0u);
  EXPECT_EQ(g.Next(), first + 1);

  // 4096 identifiers use up the millisecond; the next one moves ahead of the clock.
  for (int i = 2; i < 4096; ++i) g.Next();
  uint64_t ahead = g.Next();
  EXPECT_EQ(ahead >> 22, 1001u);
  EXPECT_EQ(ahead & 0xFFF, 0u);

  // A clock that goes back keeps counting where the identifiers are.
  now -= 500;
  EXPECT_EQ(g.Next(), ahead + 1);
  // A clock that moves on starts the new millisecond at sequence 0.
  now += 10'000;
  uint64_t later = g.Next();
  EXPECT_EQ(later >> 22, 10'500u);
  EXPECT_EQ(later & 0xFFF, 0u);
  EXPECT_EQ(g.NextString().size(), kTextLength);
}

TEST(SnowflakeTest, MachineNumbersInRange) {
  EXPECT_EQ(Generator(0).MachineID(), 0u);
  EXPECT_EQ(Generator(1023).MachineID(), 1023u);
  EXPECT_DEATH(Generator(1024), "machine id");
}

// Rivals that take identifiers between a draw's read and its exchange (here the clock
// itself draws) make the draw try again until it gets one of its own. The draw's hundredth
// rival takes the millisecond's last sequence number, so an atomic add in place of that
// hundredth retry would carry a full sequence into the machine bits. An even machine number
// would show the carry as the next machine's identifiers; an odd one would hide it and hand
// out the millisecond's identifiers again. The draws after it cover the whole next
// millisecond, where such a carry would still show.
TEST(SnowflakeTest, ContendedDrawKeepsSequenceAndMachine) {
  constexpr int kPerMillisecond = 4096, kRivals = 150;
  for (const uint64_t machine : {2, 3}) {
    SCOPED_TRACE(machine);
    int rivals = 0;
    bool drawing = false;
    std::vector<uint64_t> ids;
    Generator* gen = nullptr;
    Generator g(machine, [&] {
      if (rivals > 0 && !drawing) {
        --rivals;
        drawing = true;
        ids.push_back(gen->Next());
        drawing = false;
      }
      return kEpochMillis + 7;
    });
    gen = &g;
    for (int i = 0; i < kPerMillisecond - 100; ++i) ids.push_back(g.Next());
    rivals = kRivals;
    ids.push_back(g.Next());
    for (int i = 0; i < kPerMillisecond; ++i) ids.push_back(g.Next());

    EXPECT_EQ(std::count_if(ids.begin(), ids.end(),
                            [&](uint64_t id) { return ((id >> 12) & 1023) != machine; }),
              0)
        << "identifiers with another machine number";
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) - ids.begin(),
              std::ssize(ids))
        << "position of the first identifier not below the next";
    EXPECT_EQ(std::set<uint64_t>(ids.begin(), ids.end()).size(), ids.size());
  }
}

TEST(SnowflakeTest, ConcurrentDrawsNeverRepeat) {
  Generator g(1);
  constexpr int kThreads = 4, kEach = 20000;
  std::vector<std::vector<uint64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(g.Next());
    });
  }
  for (auto& t : threads) t.join();
  std::set<uint64_t> all;
  for (const auto& v : got) {
    for (size_t i = 1; i < v.size(); ++i) EXPECT_LT(v[i - 1], v[i]);
    all.insert(v.begin(), v.end());
  }
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
}

}  // namespace
}  // namespace rivezara::pkg::snowflake
