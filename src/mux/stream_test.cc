// Streams against a peer that speaks the frame layout by hand.
#include "mux/stream.h"

#include <gtest/gtest.h>

#include <future>

#include "mux/session.h"
#include "mux/test_peer.h"

namespace rivezara::mux {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

// Reads exactly n bytes from the stream.
std::string ReadN(Stream& s, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    auto r = s.Read(std::span<char>(out.data() + got, n - got));
    if (!r.ok() || *r == 0) break;
    got += *r;
  }
  out.resize(got);
  return out;
}

TEST(Stream, GrantsWindowOnlyAfterHalfIsRead) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  const std::string data(262144, 'd');
  ASSERT_TRUE(h.peer->SendFrame(typeData, 0, s->StreamID(), 262144, data));

  EXPECT_EQ(ReadN(*s, 131071).size(), 131071u);
  EXPECT_TRUE(h.peer->Quiet());  // 131071 consumed: no update yet

  EXPECT_EQ(ReadN(*s, 1).size(), 1u);
  auto wu = h.peer->ReadFrame();
  ASSERT_TRUE(wu);
  EXPECT_EQ(wu->type, typeWindowUpdate);
  EXPECT_EQ(wu->flags, 0);
  EXPECT_EQ(wu->stream, s->StreamID());
  EXPECT_EQ(wu->length, 131072u);
}

TEST(Stream, WriteIsSplitAtTheSendWindow) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  const std::string data(300000, 'w');
  auto done = std::async(std::launch::async, [&] { return s->Write(data); });

  auto first = h.peer->ReadFrame();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, typeData);
  EXPECT_EQ(first->flags, 0);
  EXPECT_EQ(first->length, 262144u);
  EXPECT_TRUE(h.peer->Quiet());  // window used up: the writer waits
  EXPECT_EQ(done.wait_for(0ms), std::future_status::timeout);

  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, 0, s->StreamID(), 262144));
  auto second = h.peer->ReadFrame();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->length, 37856u);
  EXPECT_EQ(first->body + second->body, data);
  EXPECT_FALSE(done.get());
}

TEST(Stream, DataBeyondTheWindowEndsTheSession) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  // The session stops reading at the header, so the peer's send may not finish.
  (void)h.peer->SendFrame(typeData, 0, s->StreamID(), 262145, std::string(262145, 'x'));
  EXPECT_EQ(h.EndCause(), ErrRecvWindowExceeded);
  EXPECT_TRUE(h.log->WaitFor(
      "[ERR] mux: receive window exceeded (stream: 1, remain: 262144, recv: 262145)"));
  // The go-away queued just before the end may or may not have left.
  if (auto f = h.peer->ReadFrame(200ms)) {
    EXPECT_EQ(f->type, typeGoAway);
    EXPECT_EQ(f->length, goAwayProtoErr);
  }
  char buf[4];
  auto n = s->Read(buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
}

TEST(Stream, ResetFailsReadsEvenWithDataBuffered) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  ASSERT_TRUE(h.peer->SendFrame(typeData, 0, s->StreamID(), 3, "abc"));
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagRST, s->StreamID(), 0));
  ASSERT_TRUE(h.peer->SendFrame(typePing, flagSYN, 0, 1));  // a marker: RST was handled
  ASSERT_TRUE(h.peer->ReadFrame());
  char buf[4];
  EXPECT_EQ(s->Read(buf).error(), ErrConnectionReset);
  EXPECT_EQ(s->Write("x"), ErrConnectionReset);
  EXPECT_EQ(h.session->NumStreams(), 0);
}

TEST(Stream, CloseHalfClosesAndReadsOnlyWhatIsBuffered) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  ASSERT_TRUE(h.peer->SendFrame(typeData, 0, s->StreamID(), 2, "ab"));
  ASSERT_TRUE(h.peer->SendFrame(typePing, flagSYN, 0, 1));
  ASSERT_TRUE(h.peer->ReadFrame());

  EXPECT_FALSE(s->Close());
  auto fin = h.peer->ReadFrame();
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->type, typeWindowUpdate);
  EXPECT_EQ(fin->flags, flagFIN);
  EXPECT_EQ(fin->length, 0u);
  EXPECT_EQ(s->Write("x"), ErrStreamClosed);
  EXPECT_EQ(ReadN(*s, 10), "ab");         // then the end of input, without waiting for the peer
  EXPECT_EQ(h.session->NumStreams(), 1);  // kept until the peer's FIN

  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagFIN, s->StreamID(), 0));
  ASSERT_TRUE(h.peer->SendFrame(typePing, flagSYN, 0, 2));
  ASSERT_TRUE(h.peer->ReadFrame());
  EXPECT_EQ(h.session->NumStreams(), 0);
}

TEST(Stream, WritesGoOnAfterThePeersFin) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagFIN, s->StreamID(), 0));
  char buf[4];
  auto end = s->Read(buf);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, 0u);
  ASSERT_FALSE(s->Write("late"));
  auto data = h.peer->ReadFrame();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->body, "late");
  EXPECT_FALSE(s->Close());
  auto fin = h.peer->ReadFrame();
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->flags, flagFIN);
  EXPECT_EQ(h.session->NumStreams(), 0);
}

TEST(Stream, FinInTheWrongStateEndsTheSession) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagFIN, s->StreamID(), 0));
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, flagFIN, s->StreamID(), 0));
  EXPECT_EQ(h.EndCause(), ErrUnexpectedFlag);
  EXPECT_TRUE(h.log->WaitFor("[ERR] mux: unexpected FIN flag in state 5"));
}

TEST(Stream, ReadDeadline) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  char buf[8];
  s->SetReadDeadline(Clock::now() + 50ms);
  const auto start = Clock::now();
  EXPECT_EQ(s->Read(buf).error(), ErrTimeout);
  EXPECT_GE(Clock::now() - start, 50ms);

  // Data that is there is delivered even once the deadline has passed.
  ASSERT_TRUE(h.peer->SendFrame(typeData, 0, s->StreamID(), 2, "ok"));
  s->SetReadDeadline(Clock::now() + 5s);
  EXPECT_EQ(ReadN(*s, 2), "ok");
}

TEST(Stream, WriteDeadlineWhileTheWindowIsShut) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  s->SetWriteDeadline(Clock::now() + 300ms);
  auto done = std::async(std::launch::async, [&] { return s->Write(std::string(262145, 'z')); });
  auto f = h.peer->ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->length, 262144u);
  EXPECT_EQ(done.get(), ErrTimeout);
}

TEST(Stream, SendWindowNeverWraps) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  // Up to the largest window is allowed; the ping's answer shows the session went on.
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, 0, s->StreamID(), 0xFFFFFFFFu - 262144));
  ASSERT_TRUE(h.peer->SendFrame(typePing, flagSYN, 0, 9));
  auto pong = h.peer->ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->type, typePing);

  // One more would wrap it to 0: a protocol error, as an over-sized data frame is.
  ASSERT_TRUE(h.peer->SendFrame(typeWindowUpdate, 0, s->StreamID(), 1));
  ASSERT_TRUE(h.log->WaitFor(
      "[ERR] mux: send window overflow (stream: 1, window: 4294967295, increment: 1)"));
  EXPECT_EQ(h.EndCause(), ErrSendWindowOverflow);
  if (auto f = h.peer->ReadFrame(200ms)) {
    EXPECT_EQ(f->type, typeGoAway);
    EXPECT_EQ(f->length, goAwayProtoErr);
  }
}

// A peer that stops reading midway through a frame. A write whose frame has begun to go
// out returns at its time-out and resets its stream; one whose frame has not is withdrawn
// and charges nothing, so sending the same request again neither duplicates it at the
// peer nor overruns the peer's window.
TEST(Stream, TimedOutWriteIsNeverHalfSent) {
  Config c = DefaultConfig();
  c.EnableKeepAlive = false;
  c.ConnectionWriteTimeout = 500ms;
  Harness h(c);
  h.conn->SetSendBuffer(32768);
  auto a = h.OpenAcked();
  auto b = h.OpenAcked();
  ASSERT_TRUE(a && b);

  auto stalled = std::async(std::launch::async, [&] {
    const auto start = Clock::now();
    Error err = b->Write(std::string(200000, 'b'));
    return std::make_pair(err, Clock::now() - start);
  });
  ASSERT_FALSE(h.peer->Quiet(2s));  // b's frame is going out, and sticks
  const std::string request(100000, 'r');
  const auto start = Clock::now();
  EXPECT_EQ(a->Write(request), ErrConnectionWriteTimeout);
  EXPECT_LT(Clock::now() - start, 1500ms);
  const bool returned = stalled.wait_for(1500ms) == std::future_status::ready;
  EXPECT_TRUE(returned) << "a timed-out write waited for its whole frame";

  // The peer reads again.
  auto frames = std::async(std::launch::async, [&] {
    std::vector<testing::RawFrame> got;
    while (auto f = h.peer->ReadFrame(700ms)) got.push_back(std::move(*f));
    return got;
  });
  auto [err, took] = stalled.get();
  EXPECT_EQ(err, ErrConnectionWriteTimeout);
  if (returned) {
    EXPECT_LT(took, 1500ms);
  }
  EXPECT_EQ(b->Write("more"), ErrConnectionReset);

  ASSERT_FALSE(a->Write(request));  // sent again
  a->SetWriteDeadline(Clock::now() + 300ms);
  EXPECT_EQ(a->Write(std::string(200000, 'x')), ErrTimeout);  // fills what is left

  std::string onA, onB;
  bool bReset = false;
  for (const testing::RawFrame& f : frames.get()) {
    if (f.stream == b->StreamID() && f.type == typeWindowUpdate && f.flags == flagRST) {
      EXPECT_EQ(onB.size(), 200000u) << "the reset cut b's frame";
      bReset = true;
    }
    (f.stream == a->StreamID() ? onA : onB) += f.body;
  }
  EXPECT_TRUE(bReset);
  EXPECT_EQ(onB.size(), 200000u);
  EXPECT_EQ(onB.find_first_not_of('b'), std::string::npos);
  EXPECT_LE(onA.size(), 262144u) << "a's window overrun";
  EXPECT_EQ(onA.substr(0, request.size()), request);
  EXPECT_EQ(onA.find_first_not_of('x', request.size()), std::string::npos)
      << "the request arrived twice";
  EXPECT_FALSE(h.session->IsClosed());
}

TEST(Stream, ShrinkKeepsUnreadData) {
  Harness h;
  auto s = h.OpenAcked();
  ASSERT_TRUE(s);
  ASSERT_TRUE(h.peer->SendFrame(typeData, 0, s->StreamID(), 4, "abcd"));
  EXPECT_EQ(ReadN(*s, 2), "ab");
  s->Shrink();
  EXPECT_EQ(ReadN(*s, 2), "cd");
  s->Shrink();
  ASSERT_TRUE(h.peer->SendFrame(typeData, 0, s->StreamID(), 3, "efg"));
  EXPECT_EQ(ReadN(*s, 3), "efg");
}

}  // namespace
}  // namespace rivezara::mux
