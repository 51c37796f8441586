/*
 * Tests the pool against real loopback connections, using either a TestNode that runs a handler
 * for each request or a raw listener whose frames the test reads and writes by hand. Most checks
 * go through the counters of Statistics, which show how many connections, streams and exchanges a
 * call really took. Private settings are reached through poolTesting, whose options run inside
 * NewPool before any connection exists. Several tests rely on real time: the reaper's one-second
 * period, the connect timeout and short sleeps that let other threads get into position.
 */
#include "rpc/pool.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <any>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <latch>
#include <thread>

#include "mux/test_peer.h"
#include "platform/net/testcert.h"
#include "platform/sync/thread_testing.h"
#include "rpc/test_node.h"

namespace rivezara::rpc {

// Settings no option reaches, for tests only.
struct poolTesting {
  static PoolOption IdleTime(std::chrono::nanoseconds d) {
    // Written without a lock: options run before the pool is shared and before its reaper, which
    // reads this value, can start.
    return [d](ConnPool& p) { p.maxTime_ = d; };
  }
  static PoolOption MaxStreams(int n) {
    return [n](ConnPool& p) { p.maxStreams_ = n; };
  }
  static PoolOption Log(std::shared_ptr<io::Writer> w) {
    return [w](ConnPool& p) { p.logOutput_ = w; };
  }
};

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A request or reply of raw bytes.
struct Bytes : tlv::Marshaler, tlv::Unmarshaler {
  Bytes() = default;
  explicit Bytes(std::string b) : value(std::move(b)) {}
  Result<std::string> MarshalBinary() const override { return value; }
  Error UnmarshalBinary(std::string_view data) override {
    // Copies the bytes, as the view points into a frame that callRPC destroys on returning.
    value = data;
    return Error();
  }
  std::string value;
};

// Reads one figure from a fresh snapshot. An unknown name or a value of another type throws and so
// fails the test. Statistics does not mark sessions as used, so polling with this does not delay
// the reaper.
int64_t Value(ConnPool& p, const std::string& name) {
  auto stats = p.Statistics({});
  return std::any_cast<int64_t>(stats.at(0).Values.at(name));
}

// A node that answers every request with its own bytes under code + 1.
TestNode::Options Echo() {
  TestNode::Options o;
  o.handler = [](const tlv::Frame& f) {
    // The changed code shows that calls do not depend on the reply's code; the cast makes 255 wrap
    // to 0.
    return std::optional<tlv::Frame>(tlv::Frame{static_cast<uint8_t>(f.type + 1), f.value});
  };
  return o;
}

std::unique_ptr<TestNode> StartNode(TestNode::Options o) {
  auto n = TestNode::Start(std::move(o));
  if (!n.ok()) ADD_FAILURE() << n.error().Text();
  return n.ok() ? std::move(n).value() : nullptr;
}

// A listening socket of our own, accepting by hand.
struct RawListener {
  RawListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname below reads it back
    // for `addr`.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    addr = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
  }
  ~RawListener() { ::close(fd); }
  // Blocks until a connection arrives, so the call that connects must run on another thread.
  mux::testing::RawPeer Accept() { return mux::testing::RawPeer(::accept(fd, nullptr, nullptr)); }

  int fd;
  std::string addr;
};

// Builds the expected frame independently of the tlv code: the type byte, then the length as eight
// bytes, highest first, then the value. A 2-byte value gives the type, seven zero bytes, a 2 and
// the value, 11 bytes in all.
std::string TLV(uint8_t type, const std::string& value) {
  std::string out(1, static_cast<char>(type));
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(uint64_t{value.size()} >> (8 * i)));
  return out + value;
}

TEST(Pool, FirstFramesOfACallOnTheWire) {
  RawListener l;
  auto pool = NewPool();
  Bytes reply;
  // Runs on its own thread because Call blocks until the reply that this thread sends by hand.
  auto call = std::async(std::launch::async,
                         [&] { return pool->Call(l.addr, 19, Bytes("\x20\x05"), reply); });

  auto peer = l.Accept();
  // One header byte goes out on the connection ahead of the session's frames.
  EXPECT_EQ(peer.ReadExactly(1), "\x04");
  auto syn = peer.ReadFrame();
  ASSERT_TRUE(syn);
  EXPECT_EQ(syn->type, mux::typeWindowUpdate);
  EXPECT_EQ(syn->flags, mux::flagSYN);
  EXPECT_EQ(syn->stream, 1u);
  EXPECT_EQ(syn->length, 0u);
  // The buffered writer sends the whole request frame as one data frame.
  auto data = peer.ReadFrame();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->type, mux::typeData);
  EXPECT_EQ(data->flags, 0);
  EXPECT_EQ(data->stream, 1u);
  EXPECT_EQ(data->body, TLV(19, "\x20\x05"));

  // A reply under another code is decoded all the same.
  const std::string answer = TLV(99, "\x10\x00"s);
  ASSERT_TRUE(peer.SendFrame(mux::typeWindowUpdate, mux::flagACK, 1, 0));
  ASSERT_TRUE(peer.SendFrame(mux::typeData, 0, 1, static_cast<uint32_t>(answer.size()), answer));
  // An Error tests true when it holds an error, so EXPECT_FALSE on a call means that it succeeded.
  EXPECT_FALSE(call.get());
  EXPECT_EQ(reply.value, "\x10\x00"s);
  // Nine bytes of frame head and two of value, the same in both directions.
  EXPECT_EQ(Value(*pool, "rpcWriteBytes"), 11);
  EXPECT_EQ(Value(*pool, "rpcReadBytes"), 11);
  // The stream went back to the idle list after the successful exchange.
  EXPECT_EQ(Value(*pool, "idleStreams"), 1);
}

// Each call gives its stream back before the next begins, so five calls need one connection and
// one stream, and no retry.
TEST(Pool, SequentialCallsReuseOneSessionAndStream) {
  auto node = StartNode(Echo());
  auto pool = NewPool();
  for (int i = 0; i < 5; ++i) {
    Bytes reply;
    ASSERT_FALSE(pool->Call(node->Addr(), 23, Bytes("req" + std::to_string(i)), reply));
    EXPECT_EQ(reply.value, "req" + std::to_string(i));
  }
  auto stats = pool->Statistics({{"node", "a"}});
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].Name, "rpc");
  EXPECT_EQ(stats[0].Tags.at("node"), "a");
  const std::pair<const char*, int64_t> want[] = {
      {"liveConnections", 1},  {"liveStreams", 1},        {"idleStreams", 1},
      {"totalConnections", 1}, {"totalStreams", 1},       {"rpcCalls", 5},
      {"singleUse", 0},        {"singleUseOpen", 0},      {"rpcRetries", 0},
      {"rpcFailures", 0},      {"rpcWriteBytes", 5 * 13}, {"rpcReadBytes", 5 * 13},
  };
  EXPECT_EQ(stats[0].Values.size(), std::size(want));
  for (const auto& [name, v] : want) EXPECT_EQ(Value(*pool, name), v) << name;
  EXPECT_EQ(node->Sessions(), 1);
}

TEST(Pool, FreshPoolReportsZeros) {
  auto pool = NewPool();
  auto stats = pool->Statistics({});
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].Values.size(), 12u);
  for (const auto& [name, v] : stats[0].Values) EXPECT_EQ(std::any_cast<int64_t>(v), 0) << name;
  auto ping = pool->PingServer("127.0.0.1:1");
  ASSERT_TRUE(ping.ok());
  EXPECT_FALSE(*ping);
}

// A pool starts its reaper with its first connection: one that never connects (a command
// that only signs a token) starts no thread. A connection whose reaper or session task
// cannot start fails the call, and the next call connects.
TEST(Pool, ThreadThatCannotStartFailsTheCall) {
  auto node = StartNode(Echo());
  // Taken once the node is running, so that later differences come from the pool.
  const int threads = mux::testing::Threads();
  auto pool = NewPool();
  EXPECT_EQ(mux::testing::Threads(), threads);
  // The number is how many thread starts succeed before one fails. With 0 the reaper fails, before
  // any dial; with 1 the reaper starts and the session's receive task fails.
  const std::pair<int, const char*> cases[] = {
      {0, "pool reaper"},
      {1, "session receive task"},
  };
  for (const auto& [succeed, what] : cases) {
    SCOPED_TRACE(what);
    Bytes reply;
    Error err = [&, succeed = succeed] {
      // Lives only inside the lambda, so thread starts work again once the call has returned.
      sync::testing::FailThreadStarts failing(succeed);
      return pool->Call(node->Addr(), 23, Bytes("req"), reply);
    }();
    EXPECT_EQ(err.Text(), fmt::format("rpc error: failed to get conn: start {}: Resource "
                                      "temporarily unavailable",
                                      what));
    EXPECT_EQ(Value(*pool, "liveConnections"), 0);
    // The node's own threads serve the connection of the second case for a while.
    if (succeed == 0) {
      EXPECT_EQ(mux::testing::Threads(), threads);
    }
    // Each case needs a pool without a reaper: in one whose reaper already ran, the single
    // permitted start would go to the session instead. Replacing the pool also closes the old one
    // and joins its reaper.
    pool = NewPool();
  }
  Bytes reply;
  ASSERT_FALSE(pool->Call(node->Addr(), 23, Bytes("req"), reply));
  EXPECT_EQ(reply.value, "req");
}

TEST(Pool, ConcurrentFirstCallsShareOneConnect) {
  // TLS, with a node that accepts only once every caller waits: the leader's handshake
  // holds the connect open meanwhile.
  auto certs = net::MakeTestCertificates("DNS:localhost,IP:127.0.0.1");
  ASSERT_TRUE(certs.ok()) << certs.error().Text();
  TestNode::Options o = Echo();
  o.cert_file = certs->cert_file;
  o.key_file = certs->key_file;
  // The node holds back accepting until Open is called.
  o.gated = true;
  auto node = StartNode(o);
  net::TlsSettings tls;
  // Verification stays on in this test, so the client has to know the authority that signed the
  // node's certificate.
  tls.root_ca_file = certs->ca_file;
  auto pool = NewPool({WithTLS(&tls, true, false)});

  std::vector<std::future<Error>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      Bytes reply;
      return pool->Call(node->Addr(), 19, Bytes("x"), reply);
    }));
  }
  // Gives the callers time to gather behind the leader. A caller that comes later still finds the
  // pooled session, so the counts below hold for it too.
  std::this_thread::sleep_for(100ms);
  node->Open();
  for (auto& c : calls) EXPECT_FALSE(c.get());
  EXPECT_EQ(node->Sessions(), 1);
  EXPECT_EQ(Value(*pool, "totalConnections"), 1);
  // Every caller counts as a call, though only one of them connected.
  EXPECT_EQ(Value(*pool, "rpcCalls"), 8);
}

TEST(Pool, ConnectTimesOutAfterOneSecondAndFollowersDoNotDial) {
  RawListener l;
  // Fill the listener's queue: further handshakes are dropped and connects hang.
  std::vector<std::unique_ptr<net::Conn>> held;
  // Stops at the first connect that fails, which shows that the queue is full; `held` keeps the
  // earlier connections open so that it stays full.
  for (int i = 0; i < 16; ++i) {
    auto c = net::Dial(l.addr, 100ms);
    if (!c.ok()) break;
    held.push_back(std::move(c).value());
  }
  auto pool = NewPool();
  const auto start = std::chrono::steady_clock::now();
  auto leader = std::async(std::launch::async, [&] {
    Bytes reply;
    return pool->Call(l.addr, 19, Bytes("x"), reply);
  });
  // Lets the other thread become the leader, so that the call below joins its flight as a
  // follower.
  std::this_thread::sleep_for(100ms);
  Bytes reply;
  Error follower = pool->Call(l.addr, 19, Bytes("x"), reply);
  Error lead = leader.get();
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(lead.Text(), "rpc error: failed to get conn: dial tcp " + l.addr + ": i/o timeout");
  EXPECT_EQ(follower.Text(),
            "rpc error: failed to get conn: rpc error: lead thread didn't get connection");
  EXPECT_GE(took, 950ms);
  // A follower that dialled after the leader's failure would wait a second timeout and bring the
  // total to about 2s.
  EXPECT_LT(took, 2s);
  EXPECT_EQ(Value(*pool, "rpcFailures"), 0);  // no exchange was made
}

TEST(Pool, PeerThatClosesBetweenCalls) {
  auto node = StartNode(Echo());
  auto pool = NewPool();
  Bytes reply;
  ASSERT_FALSE(pool->Call(node->Addr(), 19, Bytes("one"), reply));
  node->DropSessions();
  // The pool may not have noticed the end yet. The call then either finds the session closed or
  // loses its first exchange on the old stream; in both cases it ends on a second connection.
  ASSERT_FALSE(pool->Call(node->Addr(), 19, Bytes("two"), reply));
  EXPECT_EQ(reply.value, "two");
  EXPECT_EQ(node->Sessions(), 2);
  EXPECT_EQ(Value(*pool, "totalConnections"), 2);
  EXPECT_EQ(Value(*pool, "liveConnections"), 1);
  EXPECT_EQ(Value(*pool, "rpcFailures"), 0);

  // Once the session has seen the end, its idle stream is not handed out: the pool
  // reconnects without spending the call's second exchange.
  node->DropSessions();
  std::this_thread::sleep_for(100ms);
  // Compared with itself rather than with 0, since the call before may or may not have needed a
  // retry.
  const int64_t retries = Value(*pool, "rpcRetries");
  ASSERT_FALSE(pool->Call(node->Addr(), 19, Bytes("three"), reply));
  // The closed session is replaced inside getClient's own two rounds, so Call is still on its
  // first exchange.
  EXPECT_EQ(Value(*pool, "rpcRetries"), retries);
  EXPECT_EQ(Value(*pool, "totalConnections"), 3);
}

TEST(Pool, TwoFailedExchangesFailTheCall) {
  TestNode::Options o;
  o.handler = [](const tlv::Frame&) { return std::optional<tlv::Frame>(); };  // FIN, no reply
  auto node = StartNode(o);
  auto pool = NewPool();
  Bytes reply;
  Error err = pool->Call(node->Addr(), 19, Bytes("x"), reply);
  EXPECT_EQ(err.Text(), "rpc error: read message type: EOF");
  // Counted per call, not per exchange, although both exchanges failed.
  EXPECT_EQ(Value(*pool, "rpcFailures"), 1);
  EXPECT_EQ(Value(*pool, "idleStreams"), 0);  // failed clients are not given back
  // Each exchange opened a stream of its own, because the first one was closed and not returned.
  EXPECT_EQ(Value(*pool, "totalStreams"), 2);
}

// The inner prefix comes from callRPC, where the encoding fails before anything is written, and
// the outer one from Call.
TEST(Pool, EncodeFailureIsWrappedTwice) {
  struct Refuses : tlv::Marshaler {
    Result<std::string> MarshalBinary() const override { return Error::New("no"); }
  };
  auto node = StartNode(Echo());
  auto pool = NewPool();
  Bytes reply;
  EXPECT_EQ(pool->Call(node->Addr(), 19, Refuses(), reply).Text(), "rpc error: rpc error: no");
}

TEST(Pool, ReaperClosesIdleSessionsButNotHeldOnes) {
  auto node = StartNode(Echo());
  auto pool = NewPool({poolTesting::IdleTime(100ms)});
  Bytes reply;
  ASSERT_FALSE(pool->Call(node->Addr(), 19, Bytes("x"), reply));
  auto held = pool->Dial(node->Addr());  // a holder keeps the session from the reaper
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(Value(*pool, "singleUseOpen"), 1);
  // Longer than the idle limit and than one period of the reaper, so at least one pass has seen
  // the session past its limit and spared it for its holder.
  std::this_thread::sleep_for(1300ms);
  EXPECT_EQ(Value(*pool, "liveConnections"), 1);

  ASSERT_FALSE((*held)->Close());
  EXPECT_EQ(Value(*pool, "singleUseOpen"), 0);
  EXPECT_EQ(Value(*pool, "singleUse"), 1);
  // The reaper acts only on its next pass, up to a second away; polling allows about 3s before the
  // check below fails.
  for (int i = 0; i < 30 && Value(*pool, "liveConnections") > 0; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(Value(*pool, "liveConnections"), 0);
  // The pool makes a new session on demand.
  ASSERT_FALSE(pool->Call(node->Addr(), 19, Bytes("y"), reply));
  EXPECT_EQ(node->Sessions(), 2);
}

TEST(Pool, IdleListIsBounded) {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  TestNode::Options o = Echo();
  // Copied first, because the next statement replaces o.handler, which the new handler still
  // needs.
  auto echo = o.handler;
  o.handler = [&, echo](const tlv::Frame& f) {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    // Holds the first request until the second arrives, so both calls are under way at once and
    // neither can reuse the other's stream. Waiting releases the lock for the second handler, and
    // the 5s limit keeps a missing request from hanging the test.
    cv.wait_for(lock, 5s, [&] { return arrived >= 2; });
    return echo(f);
  };
  auto node = StartNode(o);
  auto pool = NewPool({poolTesting::MaxStreams(1)});
  auto call = [&] {
    Bytes reply;
    return pool->Call(node->Addr(), 19, Bytes("x"), reply);
  };
  auto a = std::async(std::launch::async, call);
  auto b = std::async(std::launch::async, call);
  EXPECT_FALSE(a.get());
  EXPECT_FALSE(b.get());
  EXPECT_EQ(Value(*pool, "totalStreams"), 2);
  // Both calls give a stream back, but the list holds one, so the other is closed.
  EXPECT_EQ(Value(*pool, "idleStreams"), 1);
}

TEST(Pool, CloseEndsSessionsAndThePoolStillWorks) {
  auto node = StartNode(Echo());
  auto pool = NewPool();
  Bytes reply;
  ASSERT_FALSE(pool->Call(node->Addr(), 19, Bytes("x"), reply));
  EXPECT_FALSE(pool->Close());
  EXPECT_EQ(Value(*pool, "liveConnections"), 0);
  // Close emptied the map, so this call connects again, which the node sees as its second session.
  ASSERT_FALSE(pool->Call(node->Addr(), 19, Bytes("y"), reply));
  EXPECT_EQ(reply.value, "y");
  EXPECT_EQ(node->Sessions(), 2);
}

// Threads that close one pool at once, its reaper running, all return and join nothing
// twice; the pool is then destroyed. A hang fails the test rather than the whole run.
TEST(Pool, ClosedByManyThreadsAtOnceThenDestroyed) {
  auto node = StartNode(Echo());
  constexpr int kThreads = 8;
  // Repeated because the overlap of the threads differs from run to run.
  for (int round = 0; round < 20; ++round) {
    auto pool = NewPool();
    Bytes reply;
    ASSERT_FALSE(pool->Call(node->Addr(), 19, Bytes("x"), reply));  // starts the reaper
    std::latch start(kThreads);
    std::vector<std::future<Error>> closes;
    for (int i = 0; i < kThreads; ++i) {
      closes.push_back(std::async(std::launch::async, [&] {
        // Holds every thread until all eight are ready, so that the calls of Close overlap as much
        // as possible.
        start.arrive_and_wait();
        return pool->Close();
      }));
    }
    for (auto& c : closes) {
      if (c.wait_for(10s) != std::future_status::ready) {
        std::fprintf(stderr, "a call of Close did not return\n");
        // Ends the process without running destructors: that of a future from std::async waits for
        // its thread, so a normal return would hang on the stuck call.
        std::_Exit(1);
      }
      EXPECT_FALSE(c.get());
    }
    EXPECT_EQ(Value(*pool, "liveConnections"), 0);
    // All calls of Close have returned by now, so the destructor finds the reaper joined and the
    // map empty.
    pool.reset();
  }
}

}  // namespace
}  // namespace rivezara::rpc
