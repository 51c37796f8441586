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
