#include "platform/sync/sync.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace rivezara::sync {
namespace {

using namespace std::chrono_literals;

// Long enough never to pass in a healthy run; short enough for a wait that must time out.
constexpr auto kLong = 10s;
constexpr auto kShort = 20ms;

// Each test's stop source (a member, which also keeps a false uninitialised-use warning of
// the compiler about local stop sources away).
class WaitTest : public testing::Test {
 protected:
  std::stop_source stop;
};

TEST_F(WaitTest, SleepEndsAtTheDeadlineOrAtOnceOnStop) {
  EXPECT_EQ(SleepFor(kShort, stop.get_token()), Wake::kTimeout);
  std::jthread stopper([&] { stop.request_stop(); });
  const auto start = Clock::now();
  EXPECT_EQ(SleepFor(kLong, stop.get_token()), Wake::kStopped);
  EXPECT_LT(Clock::now() - start, kLong);
}

TEST_F(WaitTest, EventWakesEveryWaiterAndStaysSet) {
  Event ev;
  EXPECT_EQ(ev.Wait(After(kShort)), Wake::kTimeout);
  std::vector<Wake> seen(3);
  {
    std::vector<std::jthread> waiters;
    for (Wake& w : seen) waiters.emplace_back([&] { w = ev.Wait(After(kLong)); });
    ev.Set();
  }
  for (Wake w : seen) EXPECT_EQ(w, Wake::kReady);
  EXPECT_TRUE(ev.IsSet());
  EXPECT_EQ(ev.Wait(After(kShort)), Wake::kReady);

  Event never;
  stop.request_stop();
  EXPECT_EQ(never.Wait(Deadline(), stop.get_token()), Wake::kStopped);
}

TEST_F(WaitTest, SignalKeepsOneNotificationForTheNextWait) {
  Signal s;
  s.Notify();
  s.Notify();
  EXPECT_EQ(s.Wait(After(kShort)), Wake::kReady);
  EXPECT_EQ(s.Wait(After(kShort)), Wake::kTimeout);  // the two were kept as one
  std::jthread notifier([&] { s.Notify(); });
  EXPECT_EQ(s.Wait(After(kLong)), Wake::kReady);
}

TEST_F(WaitTest, QueueOrderCapacityAndClose) {
  BoundedQueue<std::string> q(2);
  EXPECT_EQ(q.Push("a"), Wake::kReady);
  EXPECT_TRUE(q.TryPush("b"));
  EXPECT_FALSE(q.TryPush("c"));
  EXPECT_EQ(q.Push("c", After(kShort)), Wake::kTimeout);
  EXPECT_EQ(q.Size(), 2u);

  // A full queue holds the producer until the consumer makes room.
  std::jthread producer([&] { EXPECT_EQ(q.Push("c", After(kLong)), Wake::kReady); });
  std::string got;
  for (std::string_view want : {"a", "b", "c"}) {
    ASSERT_EQ(q.Pop(got, After(kLong)), Wake::kReady);
    EXPECT_EQ(got, want);
  }
  producer.join();
  EXPECT_EQ(q.Pop(got, After(kShort)), Wake::kTimeout);
  EXPECT_FALSE(q.TryPop().has_value());

  // Closing wakes a waiting consumer; items pushed before the close are still taken.
  std::jthread consumer([&] {
    std::string item;
    EXPECT_EQ(q.Pop(item, After(kLong)), Wake::kReady);
    EXPECT_EQ(item, "d");
    EXPECT_EQ(q.Pop(item, After(kLong)), Wake::kReady);
    EXPECT_EQ(item, "e");
    EXPECT_EQ(q.Pop(item, After(kLong)), Wake::kClosed);
  });
  ASSERT_EQ(q.Push("d"), Wake::kReady);
  ASSERT_EQ(q.Push("e"), Wake::kReady);
  q.Close();
  consumer.join();
  EXPECT_EQ(q.Push("f"), Wake::kClosed);
  EXPECT_FALSE(q.TryPush("f"));
}

TEST_F(WaitTest, QueueCloseAndStopReleaseABlockedProducer) {
  BoundedQueue<int> q(1);
  ASSERT_TRUE(q.TryPush(1));
  Wake stopped = Wake::kReady, closed = Wake::kReady;
  {
    std::jthread a([&] { stopped = q.Push(2, After(kLong), stop.get_token()); });
    stop.request_stop();
  }
  EXPECT_EQ(stopped, Wake::kStopped);
  {
    std::jthread b([&] { closed = q.Push(3, After(kLong)); });
    q.Close();
  }
  EXPECT_EQ(closed, Wake::kClosed);
  EXPECT_EQ(q.TryPop(), 1);
  EXPECT_FALSE(q.TryPop().has_value());
}

}  // namespace
}  // namespace rivezara::sync
