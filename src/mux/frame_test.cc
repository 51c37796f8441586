/*
 * Checks the header's byte layout, the order in which settings are verified, how a client session
 * starts with and without a given configuration, and the shape of a log line. The session test
 * runs over a socket pair, while the others need no connection.
 */
#include "mux/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mux/config.h"
#include "mux/log.h"
#include "mux/session.h"
#include "mux/test_peer.h"
#include "platform/io/adapters.h"

namespace rivezara::mux {
namespace {

TEST(Header, EncodesBigEndianFields) {
  header h(typeWindowUpdate, flagSYN, 1, 0);
  const std::array<uint8_t, 12> want = {0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(h.bytes(), want);
  EXPECT_EQ(h.String(), "Vsn:0 Type:1 Flags:1 StreamID:1 Length:0");

  // Encoding again over a used header must replace every field; the flags become 2 | 4 = 6.
  h.encode(typeData, flagACK | flagFIN, 0x01020304, 0xA0B0C0D0);
  EXPECT_EQ(h.Flags(), 6);
  EXPECT_EQ(h.StreamID(), 0x01020304u);
  EXPECT_EQ(h.Length(), 0xA0B0C0D0u);
  // The most significant length byte comes first, at offset 8.
  EXPECT_EQ(h.bytes()[8], 0xA0);
}

TEST(Config, VerifyChecksInFieldOrder) {
  struct Case {
    const char* name;
    int backlog;
    std::chrono::nanoseconds interval;
    uint32_t window;
    const char* text;  // empty: valid
  };
  // The backlog and interval rows also carry a window of 100, which is too small, so they show
  // that the earlier field is the one reported. A window of 262144 passes and 262143 fails, which
  // pins the limit itself.
  const Case cases[] = {
      {"defaults", 256, std::chrono::seconds(30), 262144, ""},
      {"backlog first", 0, std::chrono::seconds(30), 100, "backlog must be positive"},
      {"interval", 1, std::chrono::nanoseconds(0), 100, "keep-alive interval must be positive"},
      {"window too small", 1, std::chrono::seconds(1), 262143,
       "MaxStreamWindowSize must be larger than 262144"},
      {"larger window", 1, std::chrono::seconds(1), 1 << 20, ""},
  };
  for (const Case& c : cases) {
    Config cfg = DefaultConfig();
    cfg.AcceptBacklog = c.backlog;
    cfg.KeepAliveInterval = c.interval;
    cfg.MaxStreamWindowSize = c.window;
    // A valid configuration yields an error value whose text is empty, so one comparison covers
    // both outcomes.
    EXPECT_EQ(VerifyConfig(cfg).Text(), c.text) << c.name;
  }
}

TEST(Config, ClientRefusesABadConfigAndDefaultsAMissingOne) {
  auto [conn, peer] = testing::SocketPair();
  Config bad = DefaultConfig();
  bad.AcceptBacklog = -1;
  // The bad setting comes back as an error result, with the same text VerifyConfig gives, and no
  // session.
  auto refused = Client(std::move(conn), bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "backlog must be positive");

  auto [conn2, peer2] = testing::SocketPair();
  // Leaving out the configuration must still give a working session.
  auto s = Client(std::move(conn2));
  ASSERT_TRUE(s.ok());
  // A connection without addresses stands in with "mux" ones.
  EXPECT_EQ((*s)->LocalAddr().Network(), "mux");
  EXPECT_EQ((*s)->LocalAddr().String(), "mux:local");
  EXPECT_EQ((*s)->RemoteAddr().String(), "mux:remote");
  (void)(*s)->Close();
  (*s)->WaitTasks();
}

TEST(Logger, OneLineWithLocalDateAndTime) {
  auto out = std::make_shared<io::StringWriter>();
  Logger log(out);
  log.Printf("[WARN] mux: Discarding data for stream: {}", 7);
  // The pattern has to match the whole output, so a second line or a missing newline fails; the
  // date and time are checked for shape only.
  EXPECT_THAT(out->str(), ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} \\[WARN\\] mux: "
                                                  "Discarding data for stream: 7\n"));
}

}  // namespace
}  // namespace rivezara::mux
