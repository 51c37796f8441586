/*
 * Checks a limiter with a fixed number of tokens, from one thread and from several. Copies draw on
 * the same tokens, and a default-built limiter refuses TryTake while its Take and Release return
 * at once. On a real limiter both calls can block: Take while no token is free, Release while none
 * is out.
 */
#include "pkg/limiter/fixed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rivezara::pkg::limiter {
namespace {

TEST(FixedTest, TryTakeAndRelease) {
  Fixed l = NewFixed(2);
  Fixed same = l;  // copies share the tokens
  EXPECT_EQ(l.Capacity(), 2);
  EXPECT_TRUE(l.Idle());
  EXPECT_TRUE(l.TryTake());
  EXPECT_EQ(same.Available(), 1);
  EXPECT_FALSE(l.Idle());
  EXPECT_TRUE(same.TryTake());
  EXPECT_EQ(l.Available(), 0);
  EXPECT_FALSE(l.TryTake());
  l.Release();
  EXPECT_EQ(l.Available(), 1);
  EXPECT_TRUE(l.TryTake());
}

TEST(FixedTest, AbsentLimiter) {
  Fixed none;
  EXPECT_FALSE(none.TryTake());
  EXPECT_EQ(none.Available(), 0);
  EXPECT_EQ(none.Capacity(), 0);
  EXPECT_TRUE(none.Idle());
  none.Take();
  none.Release();
}

TEST(FixedTest, TakeWaitsForAReleaseAndReleaseForATake) {
  Fixed l = NewFixed(1);
  l.Take();
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    l.Take();
    taken = true;
  });
  // The sleep gives the waiter time to block in Take. A thread that starts late leaves the flag
  // false too, so slow scheduling cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken);
  l.Release();
  waiter.join();
  EXPECT_TRUE(taken);

  // Gives back the waiter's token, so the limiter is full and the next Release has to wait.
  l.Release();
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    l.Release();
    released = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(released);
  l.Take();
  releaser.join();
  EXPECT_TRUE(released);
  EXPECT_TRUE(l.Idle());
}

TEST(FixedTest, NeverMoreThanCapacityAtOnce) {
  Fixed l = NewFixed(3);
  std::atomic<int> running{0}, peak{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        l.Take();
        int now = ++running;
        int seen = peak.load();
        // A failed exchange reloads seen, so the loop ends once peak is at least now.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Must come before Release: otherwise the next holder could be counted beside this one and
        // push peak past 3.
        --running;
        l.Release();
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_LE(peak.load(), 3);
  EXPECT_EQ(l.Available(), 3);
}

}  // namespace
}  // namespace rivezara::pkg::limiter
