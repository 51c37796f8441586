// A session against a peer that speaks the frame layout by hand.
#include "mux/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "mux/stream.h"
#include "mux/test_peer.h"
#include "platform/sync/thread_testing.h"

namespace rivezara::mux {
namespace {

using namespace std::chrono_literals;
using testing::Harness;
using testing::Threads;

TEST(Session, OpensStreamsWithOddIdsAndASynWindowUpdate) {
  Harness h;
  for (uint32_t want : {1u, 3u, 5u}) {
    auto s = h.session->OpenStream();
    ASSERT_TRUE(s.ok()) << s.error().Text();
    EXPECT_EQ((*s)->StreamID(), want);
    auto f = h.peer->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->version, 0);
    EXPECT_EQ(f->type, typeWindowUpdate);
    EXPECT_EQ(f->flags, flagSYN);
    EXPECT_EQ(f->stream, want);
    EXPECT_EQ(f->length, 0u);  // nothing buffered, window already full
  }
  EXPECT_EQ(h.session->NumStreams(), 3);
}

TEST(Session, AnswersPingsAndMeasuresItsOwn) {
  Harness h;
  ASSERT_TRUE(h.peer->SendFrame(typePing, flagSYN, 0, 77));
  auto reply = h.peer->ReadFrame();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type, typePing);
  EXPECT_EQ(reply->flags, flagACK);
  EXPECT_EQ(reply->stream, 0u);
  EXPECT_EQ(reply->length, 77u);

  auto rtt = std::async(std::launch::async, [&] { return h.session->Ping(); });
  auto ping = h.peer->ReadFrame();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->type, typePing);
  EXPECT_EQ(ping->flags, flagSYN);
  ASSERT_TRUE(h.peer->SendFrame(typePing, flagACK, 0, ping->length));
  auto r = rtt.get();
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_GT(r->count(), 0);
}

TEST(Session, PingFloodFromAPeerThatNeverReadsCostsNoThread) {
  Config c = DefaultConfig();
  c.EnableKeepAlive = false;
  Harness h(c);
  auto stream = h.OpenAcked();
  ASSERT_TRUE(stream);
  const int threads = Threads();

  constexpr int kBatch = 1000;
  std::string batch;
  for (int i = 0; i < kBatch; ++i) batch += testing::RawHeader(typePing, flagSYN, 0, i);
  for (int sent = 0; sent < 100'000; sent += kBatch) {
    ASSERT_TRUE(h.peer->Send(batch));
    ASSERT_LE(Threads(), threads) << "after " << sent + kBatch << " pings";
  }
  // The receive task kept up: data behind the flood is there, the session is open.
  ASSERT_TRUE(h.peer->SendFrame(typeData, 0, stream->StreamID(), 5, "after"));
  char buf[8];
  auto n = stream->Read(buf);
  ASSERT_TRUE(n.ok()) << n.error().Text();
  EXPECT_EQ(std::string(buf, *n), "after");
  EXPECT_TRUE(h.log->WaitFor("[WARN] mux: failed to send ping reply: send queue full"));
  const std::string log = h.log->Text();
  EXPECT_EQ(log.find("ping reply", log.find("ping reply") + 1), std::string::npos)
      << "one line for the whole flood";

  // Once the peer reads again, replies and the stream's data come through.
  auto written = std::async(std::launch::async, [&] { return stream->Write("reply"); });
  int replies = 0;
  std::optional<testing::RawFrame> f;
  for (int i = 0; i <= 100'000 && (f = h.peer->ReadFrame()) && f->type == typePing; ++i) {
    ++replies;
  }
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, typeData);
  EXPECT_EQ(f->body, "reply");
  EXPECT_GT(replies, 0);
  EXPECT_LT(replies, 100'000);  // the rest were dropped
  EXPECT_FALSE(written.get());
  EXPECT_FALSE(h.session->IsClosed());
  EXPECT_LE(Threads(), threads);
}

TEST(Session, NormalGoAwayStopsOpeningButKeepsStreams) {
  Harness h;
  auto stream = h.OpenAcked();
  ASSERT_TRUE(stream);
  ASSERT_TRUE(h.peer->SendFrame(typeGoAway, 0, 0, goAwayNormal));
  // The go-away is handled before the data behind it.
  ASSERT_TRUE(h.peer->SendFrame(typeData, 0, stream->StreamID(), 2, "hi"));
  char buf[8];
  auto n = stream->Read(buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "hi");
  EXPECT_EQ(h.session->OpenStream().error(), ErrRemoteGoAway);

  ASSERT_FALSE(stream->Write("ok"));
  auto f = h.peer->ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->body, "ok");
  EXPECT_FALSE(h.session->IsClosed());
}

TEST(Session, ErrorGoAwaysEndTheSession) {
  const std::tuple<uint32_t, const char*, const char*> cases[] = {
      {goAwayProtoErr, "mux protocol error", "[ERR] mux: received protocol error go away"},
      {goAwayInternalErr, "remote mux internal error",
       "[ERR] mux: received internal error go away"},
      {7, "unexpected go away received", "[ERR] mux: received unexpected go away"},
  };
  for (const auto& [reason, cause, line] : cases) {
    Harness h;
    ASSERT_TRUE(h.peer->SendFrame(typeGoAway, 0, 0, reason));
    EXPECT_EQ(h.EndCause().Text(), cause);
    EXPECT_TRUE(h.log->WaitFor(line)) << h.log->Text();
    EXPECT_EQ(h.session->OpenStream().error(), ErrSessionShutdown);
  }
}

TEST(Session, LocalGoAwayRefusesIncomingStreams) {
  Harness h;
  ASSERT_FALSE(h.session->GoAway());
  auto f = h.peer->ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, typeGoAway);
  EXPECT_EQ(f->length, goAwayNormal);
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagSYN, 2, 0));
  auto rst = h.peer->ReadFrame();
  ASSERT_TRUE(rst);
  EXPECT_EQ(rst->type, typeWindowUpdate);
  EXPECT_EQ(rst->flags, flagRST);
  EXPECT_EQ(rst->stream, 2u);
}

TEST(Session, KeepAliveEndsASessionWhosePeerIsSilent) {
  Config c = DefaultConfig();
  c.KeepAliveInterval = 50ms;
  c.ConnectionWriteTimeout = 100ms;
  Harness h(c);
  auto ping = h.peer->ReadFrame();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->type, typePing);
  EXPECT_EQ(ping->flags, flagSYN);
  EXPECT_EQ(h.EndCause(), ErrKeepAliveTimeout);
  EXPECT_TRUE(h.log->WaitFor("[ERR] mux: keepalive failed: i/o deadline reached"));
  EXPECT_TRUE(h.session->IsClosed());
}

TEST(Session, KeepAliveGoesOnWhileThePeerAnswers) {
  Config c = DefaultConfig();
  c.KeepAliveInterval = 20ms;
  c.ConnectionWriteTimeout = 1s;
  Harness h(c);
  for (int i = 0; i < 3; ++i) {
    auto ping = h.peer->ReadFrame();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->length, static_cast<uint32_t>(i));  // ping ids count from 0
    ASSERT_TRUE(h.peer->SendFrame(typePing, flagACK, 0, ping->length));
  }
  EXPECT_FALSE(h.session->IsClosed());
}

TEST(Session, ProtocolViolationsEndTheSession) {
  struct Case {
    const char* name;
    std::string bytes;
    Error cause;
    const char* line;  // nullptr: no line expected
  };
  const Case cases[] = {
      {"version", testing::RawHeader(typePing, flagSYN, 0, 1, /*version=*/1), ErrInvalidVersion,
       "[ERR] mux: Invalid protocol version: 1"},
      {"type", testing::RawHeader(4, 0, 0, 0), ErrInvalidMsgType, nullptr},
  };
  for (const Case& c : cases) {
    Harness h;
    ASSERT_TRUE(h.peer->Send(c.bytes));
    EXPECT_EQ(h.EndCause(), c.cause) << c.name;
    if (c.line) {
      EXPECT_TRUE(h.log->WaitFor(c.line)) << h.log->Text();
    }
    EXPECT_EQ(h.session->OpenStream().error(), ErrSessionShutdown);
  }
}

TEST(Session, DropsFramesForUnknownStreams) {
  Harness h;
  ASSERT_TRUE(h.peer->SendFrame(typeData, 0, 99, 10, "0123456789"));
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, 0, 98, 5));
  ASSERT_TRUE(h.peer->SendFrame(typePing, flagSYN, 0, 5));
  auto reply = h.peer->ReadFrame();  // the frame after the dropped bytes was read correctly
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type, typePing);
  EXPECT_EQ(reply->length, 5u);
  EXPECT_TRUE(h.log->WaitFor("[WARN] mux: Discarding data for stream: 99"));
  EXPECT_TRUE(h.log->WaitFor(
      "[WARN] mux: frame for missing stream: Vsn:0 Type:1 Flags:0 StreamID:98 Length:5"));
  EXPECT_FALSE(h.session->IsClosed());
}

TEST(Session, EndOfInputClosesQuietlyAndStreamsDrain) {
  Harness h;
  auto stream = h.OpenAcked();
  ASSERT_TRUE(stream);
  ASSERT_TRUE(h.peer->SendFrame(typeData, 0, stream->StreamID(), 4, "tail"));
  h.peer->Close();
  EXPECT_EQ(h.EndCause(), io::ErrEOF);
  char buf[16];
  auto n = stream->Read(buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "tail");
  auto end = stream->Read(buf);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, 0u);
  EXPECT_EQ(stream->Write("x"), ErrStreamClosed);
  EXPECT_EQ(h.log->Text(), "");
}

// A lost connection ends the session alike in every case, and is logged only where it ends a
// session in use: a call waits on it, or the loss cut a frame header. Not when the peer
// drops it between frames with no call waiting (idle streams, as a pool keeps, do not
// count), nor once this side has begun to close it. So it is where reads fail at the end of
// input, as over TLS without its closing alert; the end of input itself, as plain TCP gives
// it, is logged only where it cuts a header, and a reset by the peer nowhere.
TEST(Session, ALostConnectionIsLoggedOnlyWhereTheSessionWasInUse) {
  const std::string tlsLost = "read tcp 127.0.0.1:1->127.0.0.1:2: tls: unexpected EOF";
  const std::string reset = "read tcp 127.0.0.1:1->127.0.0.1:2: connection reset by peer";
  const std::string tcpEnd;  // reads give the end of input
  const std::string partialHeader = testing::RawHeader(typePing, flagSYN, 0, 7).substr(0, 5);
  const std::string firstByte = partialHeader.substr(0, 1);  // read alone, ahead of the rest
  enum class Stream { kNone, kIdle, kReadWaits };
  struct Case {
    const char* name;
    const std::string& end;  // what reads fail with at the end of input
    Stream stream;
    std::string sentFirst;  // before the peer's close
    bool weClose;           // this side closes instead of the peer
    bool logged;
  };
  const Case cases[] = {
      {"no stream, between frames", tlsLost, Stream::kNone, "", false, false},
      {"an idle stream, between frames", tlsLost, Stream::kIdle, "", false, false},
      {"a ping answered, then between frames", tlsLost, Stream::kIdle,
       testing::RawHeader(typePing, flagSYN, 0, 7), false, false},
      {"a read waits", tlsLost, Stream::kReadWaits, "", false, true},
      {"inside a header", tlsLost, Stream::kNone, partialHeader, false, true},
      {"this side closes while a read waits", tlsLost, Stream::kReadWaits, "", true, false},
      {"plain TCP, a read waits", tcpEnd, Stream::kReadWaits, "", false, false},
      {"plain TCP, inside a header", tcpEnd, Stream::kNone, partialHeader, false, true},
      {"plain TCP, a header cut right after its first byte", tcpEnd, Stream::kNone, firstByte,
       false, true},
      {"a reset while a read waits", reset, Stream::kReadWaits, "", false, false},
      {"a reset inside a header", reset, Stream::kNone, partialHeader, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool cutHeader = !c.sentFirst.empty() && c.sentFirst.size() < headerSize;
    const std::string cause =
        !c.end.empty() ? c.end : (cutHeader ? io::ErrUnexpectedEOF : io::ErrEOF).Text();
    const std::string line = "[ERR] mux: Failed to read header: " + cause + "\n";
    Harness h(DefaultConfig(), /*server=*/false, c.end);
    std::shared_ptr<mux::Stream> stream;
    if (c.stream != Stream::kNone) {
      stream = h.OpenAcked();
      ASSERT_TRUE(stream);
    }
    std::future<Result<size_t>> read;
    if (c.stream == Stream::kReadWaits) {
      read = std::async(std::launch::async, [&] {
        char buf[8];
        return stream->Read(buf);
      });
      std::this_thread::sleep_for(200ms);  // the read is waiting by then
    }
    ASSERT_TRUE(h.peer->Send(c.sentFirst));
    if (c.sentFirst.size() == headerSize) {
      ASSERT_TRUE(h.peer->ReadFrame());  // the ping's reply
    }
    if (c.weClose) {
      EXPECT_FALSE(h.session->Close());
    } else {
      h.peer->Close();
      EXPECT_EQ(h.EndCause().Text(), cause);
    }
    if (read.valid()) {
      auto got = read.get();  // the session's end ends the waiting read
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(*got, 0u);
    }
    EXPECT_TRUE(h.session->IsClosed());
    if (c.logged) {
      EXPECT_TRUE(h.log->WaitFor(line)) << h.log->Text();
    }
    h.session->WaitTasks();
    const std::string text = h.log->Text();  // one line at the most, after its time stamp
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.logged ? 1 : 0) << text;
    EXPECT_TRUE(text.ends_with(c.logged ? line : "")) << text;
  }
}

TEST(Session, CloseTwiceReleasesTheConnectionOnce) {
  auto [c, peer] = testing::SocketPair();
  auto* conn = c.get();
  std::weak_ptr<Session> weak;
  {
    auto session = *Client(std::move(c));
    weak = session;
    EXPECT_FALSE(session->Close());
    EXPECT_FALSE(session->Close());
    EXPECT_TRUE(session->IsClosed());
    EXPECT_EQ(session->AcceptStream().error(), ErrSessionShutdown);
    EXPECT_FALSE(peer.ReadFrame(100ms));  // closing sends nothing
    session->WaitTasks();
    EXPECT_EQ(conn->closes.load(), 0);  // released only once the last holder lets go
  }
  EXPECT_TRUE(weak.expired());
}

// A task that cannot start: no session, the tasks started before it stopped and joined,
// the connection closed, and nothing logged.
TEST(Session, TaskThatCannotStartGivesNoSession) {
  const char* const tasks[] = {"receive", "send", "keep-alive"};
  const int threads = Threads();
  for (int started = 0; started < 3; ++started) {
    SCOPED_TRACE(tasks[started]);
    auto [c, peer] = testing::SocketPair();
    auto log = std::make_shared<testing::LogCapture>();
    Config config = DefaultConfig();
    config.LogOutput = log;
    Result<std::shared_ptr<Session>> s = [&, conn = std::move(c)]() mutable {
      sync::testing::FailThreadStarts failing(started);
      return Client(std::move(conn), config);
    }();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(
        s.error().Text(),
        fmt::format("start session {} task: Resource temporarily unavailable", tasks[started]));
    EXPECT_EQ(Threads(), threads);
    pollfd p{peer.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char b;
    EXPECT_EQ(::read(peer.fd(), &b, 1), 0);
    EXPECT_EQ(log->Text(), "");
  }
}

TEST(Session, UnacknowledgedOpensAreBoundedByTheBacklog) {
  Config c = DefaultConfig();
  c.AcceptBacklog = 2;
  Harness h(c);
  ASSERT_TRUE(h.session->OpenStream().ok());
  ASSERT_TRUE(h.session->OpenStream().ok());
  auto third = std::async(std::launch::async, [&] { return h.session->OpenStream(); });
  EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagACK, 1, 0));
  auto s = third.get();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ((*s)->StreamID(), 5u);

  auto fourth = std::async(std::launch::async, [&] { return h.session->OpenStream(); });
  EXPECT_EQ(fourth.wait_for(50ms), std::future_status::timeout);
  (void)h.session->Close();
  EXPECT_EQ(fourth.get().error(), ErrSessionShutdown);
}

TEST(Session, AcceptsStreamsUpToTheBacklog) {
  Config c = DefaultConfig();
  c.AcceptBacklog = 1;
  Harness h(c, /*server=*/true);
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagSYN, 1, 0));
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagSYN, 3, 0));
  auto rst = h.peer->ReadFrame();
  ASSERT_TRUE(rst);
  EXPECT_EQ(rst->flags, flagRST);
  EXPECT_EQ(rst->stream, 3u);
  EXPECT_TRUE(h.log->WaitFor("[WARN] mux: backlog exceeded, forcing connection reset"));

  auto s = h.session->AcceptStream();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ((*s)->StreamID(), 1u);
  auto ack = h.peer->ReadFrame();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->type, typeWindowUpdate);
  EXPECT_EQ(ack->flags, flagACK);
  EXPECT_EQ(ack->stream, 1u);
  // A server session opens even ids.
  auto mine = h.session->OpenStream();
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ((*mine)->StreamID(), 2u);
}

TEST(Session, DuplicateStreamEndsTheSession) {
  Harness h(DefaultConfig(), /*server=*/true);
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagSYN, 1, 0));
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagSYN, 1, 0));
  // The first was queued before the duplicate came; its acknowledgement may or may not
  // make it out before the end.
  (void)h.session->AcceptStream();
  EXPECT_TRUE(h.log->WaitFor("[ERR] mux: duplicate stream declared"));
  EXPECT_EQ(h.EndCause(), ErrDuplicateStream);
}

// Both roles of the session, talking to each other.
TEST(Session, ClientAndServerExchangeOnManyStreams) {
  auto [a, b] = testing::SocketPair();
  auto log = std::make_shared<testing::LogCapture>();
  Config c = DefaultConfig();
  c.LogOutput = log;
  auto client = *Client(std::move(a), c);
  auto server = *Server(std::make_unique<testing::FdConn>(::dup(b.fd())), c);
  b.Close();

  std::thread echo([&] {
    std::vector<std::thread> handlers;
    for (;;) {
      auto s = server->AcceptStream();
      if (!s.ok()) break;
      handlers.emplace_back([st = *s] {
        char buf[1024];
        for (;;) {
          auto n = st->Read(buf);
          if (!n.ok() || *n == 0) break;
          if (st->Write(std::string_view(buf, *n))) break;
        }
        (void)st->Close();
      });
    }
    for (auto& t : handlers) t.join();
  });

  std::vector<std::thread> callers;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&, i] {
      auto s = client->OpenStream();
      if (!s.ok()) return;
      const std::string msg(3000 + i, static_cast<char>('a' + i));
      if ((*s)->Write(msg)) return;
      std::string got;
      char buf[512];
      while (got.size() < msg.size()) {
        auto n = (*s)->Read(buf);
        if (!n.ok() || *n == 0) break;
        got.append(buf, *n);
      }
      // A closed stream reads only what is buffered, so it closes once the echo is in.
      (void)(*s)->Close();
      if (got == msg) ++good;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(good.load(), 8);
  // Both halves closed: every stream leaves the table.
  for (int i = 0; i < 100 && client->NumStreams() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(client->NumStreams(), 0);

  (void)client->Close();
  (void)server->Close();
  echo.join();
  client->WaitTasks();
  server->WaitTasks();
  EXPECT_EQ(log->Text(), "");
}

}  // namespace
}  // namespace rivezara::mux
