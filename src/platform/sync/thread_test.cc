/*
 * Covers StartThread when the thread runs, when the system refuses it and when the test seam
 * refuses it. Both refusals must give the same error text, which ties the simulated failure to the
 * real one.
 */
#include "platform/sync/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>

#include "platform/sync/thread_testing.h"

namespace rivezara::sync {
namespace {

constexpr const char* kNoRoom = "start test thread: Resource temporarily unavailable";

TEST(StartThreadTest, RunsTheFunctionOnAThreadOfItsOwn) {
  std::thread::id ran;
  auto t = StartThread("test thread", [&] { ran = std::this_thread::get_id(); });
  ASSERT_TRUE(t.ok()) << t.error().Text();
  // Read before the join, after which the thread object no longer holds an id.
  const std::thread::id id = t->get_id();
  t->join();
  EXPECT_EQ(ran, id);
  EXPECT_NE(ran, std::this_thread::get_id());
}

// A stack the system cannot map makes the start itself fail: the reason comes back, and
// what the function held is let go without it running.
TEST(StartThreadTest, AStartTheSystemRefusesIsAnError) {
  pthread_attr_t saved, huge;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  ASSERT_EQ(pthread_attr_init(&huge), 0);
  // 2 to the power 46 bytes is 64 TiB of stack.
  ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 46), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  auto held = std::make_shared<int>(0);
  bool ran = false;
  auto t = StartThread("test thread", [&ran, held] { ran = true; });
  // The default attributes belong to the whole process, so they are put back before the result is
  // examined; otherwise later thread starts would ask for the huge stack too.
  ASSERT_EQ(pthread_setattr_default_np(&saved), 0);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().Text(), kNoRoom);
  EXPECT_FALSE(ran);
  // Only the local pointer is left, so the copy captured by the function was destroyed.
  EXPECT_EQ(held.use_count(), 1);
}

TEST(StartThreadTest, TheSeamFailsTheStartsAfterTheAllowedOnes) {
  std::atomic<int> ran{0};
  auto run = [&] { return StartThread("test thread", [&] { ++ran; }); };
  {
    testing::FailThreadStarts failing(2);
    for (int i = 0; i < 2; ++i) {
      auto t = run();
      ASSERT_TRUE(t.ok());
      t->join();
    }
    for (int i = 0; i < 2; ++i) {
      auto t = run();
      ASSERT_FALSE(t.ok());
      EXPECT_EQ(t.error().Text(), kNoRoom);
    }
    EXPECT_EQ(failing.failed(), 2);
  }
  auto t = run();
  ASSERT_TRUE(t.ok());
  t->join();
  // Two allowed starts and one after the seam is gone; the two refused ones never ran.
  EXPECT_EQ(ran.load(), 3);
}

}  // namespace
}  // namespace rivezara::sync
