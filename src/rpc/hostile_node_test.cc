// The transport against a data node that misbehaves: one that floods pings without
// reading, one that stops reading midway through a frame, one whose handler is stuck.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <future>
#include <thread>

#include "mux/session.h"
#include "mux/stream.h"
#include "mux/test_peer.h"
#include "platform/io/adapters.h"
#include "rpc/dialer.h"
#include "rpc/internal/messages.h"
#include "rpc/pool.h"
#include "rpc/wrappers.h"
#include "tests/support/data_stub.h"
#include "tlv/tlv.h"

namespace rivezara::rpc {
namespace {

using namespace std::chrono_literals;
using mux::testing::Threads;

std::unique_ptr<tests::DataStub> StartStub() {
  auto stub = tests::DataStub::Start();
  if (!stub.ok()) ADD_FAILURE() << stub.error().Text();
  if (!stub.ok()) return nullptr;
  (*stub)->SetShard(3, {.data = "abc"});
  return std::move(stub).value();
}

std::string Tlv(uint8_t type, std::string_view value) {
  io::StringWriter w;
  if (tlv::WriteTLV(w, type, value)) ADD_FAILURE();
  return w.str();
}

TEST(HostileNode, PingFloodCostsNoThreadAndCallsGoOn) {
  auto stub = StartStub();
  ASSERT_TRUE(stub);
  stub->FloodPings(100'000);
  auto pool = NewPool();
  const int before = Threads();

  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  std::thread sampler([&] {
    while (!done.load()) {
      most.store(std::max(most.load(), Threads()));
      std::this_thread::sleep_for(1ms);
    }
  });
  ShardStatusRequest request;
  request.ShardID = 3;
  ShardStatusResponse reply;
  Error err = pool->Call(stub->Addr(), ShardStatusRequestMessage, request, reply);
  done.store(true);
  sampler.join();

  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(reply.Size, 3u);
  // The sampler, both sessions' tasks, the node's stream handler: a handful, never one
  // per ping.
  EXPECT_LE(most.load(), before + 16);
  EXPECT_EQ(stub->Requests(), std::vector<std::string>{"status 3"});
}

// A request that timed out behind a frame the node stopped reading is withdrawn, so the
// pool's second exchange is the only one the node sees.
TEST(HostileNode, RequestBehindAStalledFrameReachesTheNodeOnce) {
  auto stub = StartStub();
  ASSERT_TRUE(stub);
  stub->StallReadsAfter(1024);
  auto conn = dialMode(stub->Addr(), DefaultDialTimeout, nullptr, MuxHeader);
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  tests::ShrinkSendBuffer(**conn);
  mux::Config config = mux::DefaultConfig();
  config.EnableKeepAlive = false;
  config.ConnectionWriteTimeout = 500ms;
  auto session = mux::Client(muxCarrier(std::move(conn).value()), config);
  ASSERT_TRUE(session.ok());
  auto a = (*session)->OpenStream();
  auto b = (*session)->OpenStream();
  ASSERT_TRUE(a.ok() && b.ok());

  // A bulky frame of a kind the node ignores, cut midway by the stall.
  const std::string bulky = Tlv(0xEE, std::string(262144 - 9, 'b'));
  auto stalled = std::async(std::launch::async, [&] { return (*b)->Write(bulky); });
  std::this_thread::sleep_for(100ms);  // its frame is on the wire

  ShardStatusRequest status;
  status.ShardID = 3;
  const std::string request = Tlv(ShardStatusRequestMessage, *status.MarshalBinary());
  EXPECT_EQ((*a)->Write(request), mux::ErrConnectionWriteTimeout);
  EXPECT_EQ(stalled.wait_for(1500ms), std::future_status::ready)
      << "a timed-out write waited for its whole frame";
  stub->Resume();
  EXPECT_EQ(stalled.get(), mux::ErrConnectionWriteTimeout);

  Error again = (*a)->Write(request);  // sent again, as the pool's second exchange would
  ASSERT_FALSE(again) << again.Text();
  (*a)->SetReadDeadline(mux::Clock::now() + 5s);
  auto answer = tlv::ReadTLV(**a);
  ASSERT_TRUE(answer.ok()) << answer.error().Text();
  ShardStatusResponse reply;
  ASSERT_FALSE(reply.UnmarshalBinary(answer->value));
  EXPECT_EQ(reply.Size, 3u);
  (*a)->SetReadDeadline(mux::Clock::now() + 300ms);
  EXPECT_FALSE(tlv::ReadTLV(**a).ok()) << "the node answered the request twice";
  EXPECT_EQ(stub->Requests(), std::vector<std::string>{"status 3"});
  EXPECT_FALSE((*session)->IsClosed());

  (void)(*session)->Close();
  (*session)->WaitTasks();
}

int64_t Stat(ConnPool& pool, const std::string& name) {
  return std::any_cast<int64_t>(pool.Statistics({}).at(0).Values.at(name));
}

// The session lives (it answers pings) but the request's handler never answers: the call
// ends at its time-out, both exchanges together, and the session serves the next call
// with its own answer, the late one of the stuck handler notwithstanding.
TEST(HostileNode, StuckHandlerEndsTheCallAtItsTimeOut) {
  auto stub = StartStub();
  ASSERT_TRUE(stub);
  stub->SetShard(3, {.data = "abc", .hold_status = true});
  stub->SetShard(4, {.data = "abcd"});
  auto pool = NewPool();
  ShardStatusRequest request;
  request.ShardID = 3;
  ShardStatusResponse reply;

  const auto start = std::chrono::steady_clock::now();
  auto call = std::async(std::launch::async, [&] {
    return pool->Call(stub->Addr(), ShardStatusRequestMessage, request, reply,
                      {WithCallTimeout(300ms)});
  });
  const bool prompt = call.wait_for(3s) == std::future_status::ready;
  if (!prompt) stub->ReleaseHeld();  // frees a call that would wait for ever
  Error err = call.get();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(prompt) << "the call waited for the node";
  EXPECT_EQ(err.Text(),
            "rpc error: no answer within 300ms: read message type: i/o deadline reached");
  EXPECT_TRUE(err.Is(mux::ErrTimeout));
  EXPECT_GE(took, 300ms);
  // One request only: a second exchange with the whole time again would have sent another.
  // (Its duration is not bounded here: a loaded machine stretches it.)
  EXPECT_EQ(stub->Requests(), std::vector<std::string>{"status 3"});
  EXPECT_EQ(Stat(*pool, "rpcFailures"), 1);

  stub->ReleaseHeld();  // the late answer goes out on the dropped stream
  request.ShardID = 4;
  for (int i = 0; i < 2; ++i) {
    ShardStatusResponse next;
    ASSERT_FALSE(pool->Call(stub->Addr(), ShardStatusRequestMessage, request, next));
    EXPECT_EQ(next.Size, 4u);
  }
  EXPECT_EQ(Stat(*pool, "totalConnections"), 1);
}

}  // namespace
}  // namespace rivezara::rpc
