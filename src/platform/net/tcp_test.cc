/*
 * Runs the TCP layer against real loopback sockets, with listeners on ports the kernel picks so
 * that tests do not compete for a fixed one. The cases cover data both ways, the wording and kind
 * of errors, and the ways a blocked call ends: a deadline, a shutdown or a closed listener. An
 * Error converts to true when it holds a failure, so ASSERT_FALSE around a call means that it
 * succeeded.
 */
#include "platform/net/tcp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace rivezara::net {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Listener> MustListen() {
  auto l = Listen("127.0.0.1:0");
  EXPECT_TRUE(l.ok()) << l.error().Text();
  return std::move(l).value();
}

// One Read may return only part of what was sent, so this loops until n bytes have come. On an
// error or end of stream it returns the shorter text, and the caller's comparison then shows what
// did arrive.
std::string ReadExactly(Conn& c, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    auto r = c.Read(std::span<char>(out).subspan(got));
    if (!r.ok() || *r == 0) break;
    got += *r;
  }
  out.resize(got);
  return out;
}

TEST(TcpTest, DialTalksBothWaysAndEndsWithEof) {
  auto listener = MustListen();
  // Dial can finish before Accept is called, because the kernel completes the handshake for a
  // queued connection. That is why one thread can play both sides.
  auto client = Dial(listener->Addr(), 1s);
  ASSERT_TRUE(client.ok()) << client.error().Text();
  auto server = listener->Accept();
  ASSERT_TRUE(server.ok()) << server.error().Text();

  EXPECT_EQ((*client)->RemoteAddr(), listener->Addr());
  EXPECT_EQ((*client)->LocalAddr(), (*server)->RemoteAddr());

  ASSERT_FALSE((*client)->Write("ping"));
  EXPECT_EQ(ReadExactly(**server, 4), "ping");
  ASSERT_FALSE((*server)->Write("pong!"));
  EXPECT_EQ(ReadExactly(**client, 5), "pong!");

  ASSERT_FALSE((*server)->Close());
  char buf[8];
  auto r = (*client)->Read(buf);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  // An orderly close by the peer is a successful read of 0 bytes, not an error.
  EXPECT_EQ(*r, 0u);
}

TEST(TcpTest, RefusedConnectionNamesAddressAndCause) {
  std::string addr;
  {
    auto listener = MustListen();
    addr = listener->Addr();
  }
  auto c = Dial(addr, 1s);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().Text(), "dial tcp " + addr + ": connect: connection refused");
}

TEST(TcpTest, ConnectTimesOutWhenTheListenerQueueIsFull) {
  // A listener that never accepts, with the smallest queue: once the queue is full the
  // kernel drops further handshakes, so a connect hangs until our time-out.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  socklen_t len = sizeof sa;
  // The port was left 0 for bind, so the chosen one is read back here.
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  std::string addr = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));

  std::vector<std::unique_ptr<Conn>> held;
  Error timed_out;
  std::chrono::steady_clock::duration took{};
  // How many connects the kernel admits before the queue counts as full is not fixed, so the loop
  // dials until one fails, 16 times at most.
  for (int i = 0; i < 16 && !timed_out; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto c = Dial(addr, 150ms);
    // Overwritten on each round, so after the loop it holds the time of the failed dial alone.
    took = std::chrono::steady_clock::now() - start;
    if (c.ok()) {
      held.push_back(std::move(c).value());
    } else {
      timed_out = c.error();
    }
  }
  close(fd);
  ASSERT_TRUE(timed_out) << "every connect succeeded";
  EXPECT_TRUE(timed_out.Is(ErrDeadlineExceeded)) << timed_out.Text();
  EXPECT_EQ(timed_out.Text(), "dial tcp " + addr + ": i/o timeout");
  // The lower bound sits 10 ms under the 150 ms time-out for clock slack; the upper one shows that
  // the dial did not wait for the kernel's own, much longer limit.
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, 1s);
}

TEST(TcpTest, ReadDeadlineAndShutdownUnblockReaders) {
  auto listener = MustListen();
  auto client = Dial(listener->Addr(), 1s);
  ASSERT_TRUE(client.ok());
  auto server = listener->Accept();
  ASSERT_TRUE(server.ok());
  Conn& c = **client;
  char buf[8];

  // The server sends nothing, so only the deadline can end this read.
  ASSERT_FALSE(c.SetReadDeadline(std::chrono::steady_clock::now() + 50ms));
  auto r = c.Read(buf);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrDeadlineExceeded)) << r.error().Text();
  EXPECT_EQ(r.error().Text(),
            "read tcp " + c.LocalAddr() + "->" + c.RemoteAddr() + ": i/o timeout");

  // A deadline in the past fails at once, clearing it lets data through again.
  ASSERT_FALSE(c.SetDeadline(std::chrono::steady_clock::now() - 1s));
  EXPECT_TRUE(c.Write("x").Is(ErrDeadlineExceeded));
  ASSERT_FALSE(c.SetDeadline(Deadline()));
  ASSERT_FALSE((*server)->Write("y"));
  EXPECT_EQ(ReadExactly(c, 1), "y");

  // The pause gives the main thread time to block in Read before the shutdown comes.
  std::thread shutter([&] {
    std::this_thread::sleep_for(30ms);
    c.Shutdown();
  });
  r = c.Read(buf);
  // Joined before any assertion can return early, since destroying a thread that is still joinable
  // ends the process.
  shutter.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrClosed)) << r.error().Text();
  EXPECT_TRUE(c.Write("z").Is(ErrClosed));
}

// Accept waits without a deadline, so if Close failed to wake it this test would hang.
TEST(TcpTest, ListenerCloseWakesAccept) {
  auto listener = MustListen();
  std::thread closer([&] {
    std::this_thread::sleep_for(30ms);
    listener->Close();
  });
  auto c = listener->Accept();
  closer.join();
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().Is(ErrClosed));
}

TEST(TcpTest, SplitHostPort) {
  // An empty err marks an address that must split; otherwise err is the full expected error text.
  struct Case {
    std::string in, host, port, err;
  } cases[] = {
      {"localhost:8091", "localhost", "8091", ""},
      {":8088", "", "8088", ""},
      {"[::1]:80", "::1", "80", ""},
      {"host", "", "", "address host: missing port in address"},
      {"::1:80", "", "", "address ::1:80: too many colons in address"},
      {"[::1:80", "", "", "address [::1:80: missing ']' in address"},
  };
  for (const auto& c : cases) {
    auto hp = SplitHostPort(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(hp.ok()) << c.in;
      EXPECT_EQ(hp->host, c.host);
      EXPECT_EQ(hp->port, c.port);
    } else {
      ASSERT_FALSE(hp.ok()) << c.in;
      EXPECT_EQ(hp.error().Text(), c.err);
    }
  }
}

}  // namespace
}  // namespace rivezara::net
