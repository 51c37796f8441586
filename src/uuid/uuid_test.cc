#include "uuid/uuid.h"

#include <gtest/gtest.h>
#include <linux/if_arp.h>

namespace rivezara::uuid {
namespace {

// Consecutive byte values show which bytes were taken: Seq(9, 20) must yield 9 to 14.
std::vector<uint8_t> Seq(uint8_t first, size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

TEST(NodeIdentityTest, TimeBase) { EXPECT_EQ(timeBase, -12219292800); }

TEST(NodeIdentityTest, FirstQualifyingInterface) {
  const HardwareAddr random = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  auto fill = [&](uint8_t* out, size_t n) {
    // The fallback must ask for exactly the six bytes of a node identifier.
    ASSERT_EQ(n, 6u);
    std::copy(random.begin(), random.end(), out);
  };
  const Interface lo{"lo", std::vector<uint8_t>(6, 0), ARPHRD_LOOPBACK};
  const Interface tunnel{"ip6tnl0", Seq(0x20, 16), ARPHRD_TUNNEL6};
  const Interface gre{"ip6gre0", Seq(0x30, 16), ARPHRD_IP6GRE};
  const Interface short_addr{"x", Seq(0x40, 4), 0};
  const Interface none{"y", {}, 0};
  struct Case {
    const char* name;
    errors::Result<std::vector<Interface>> list;
    HardwareAddr want;
  };
  const Case cases[] = {
      {"loopback only", std::vector<Interface>{lo}, random},
      {"nothing qualifies", std::vector<Interface>{short_addr, none, tunnel, gre}, random},
      {"listing fails", errors::Error::New("no"), random},
      {"8 bytes", std::vector<Interface>{lo, {"ib0", Seq(1, 8), 0}}, {1, 2, 3, 4, 5, 6}},
      {"20 bytes",
       std::vector<Interface>{{"ib0", Seq(9, 20), ARPHRD_INFINIBAND}},
       {9, 10, 11, 12, 13, 14}},
      {"first wins",
       std::vector<Interface>{tunnel, {"a", Seq(1, 6), 1}, {"b", Seq(7, 6), 1}},
       {1, 2, 3, 4, 5, 6}},
      // A 16-byte address of another link type is a hardware address.
      {"16 bytes", std::vector<Interface>{{"z", Seq(5, 16), ARPHRD_ETHER}}, {5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(hwAddrFrom(c.list, fill), c.want) << c.name;
  // A random read that fails leaves zeros.
  EXPECT_EQ(hwAddrFrom(std::vector<Interface>{}, [](uint8_t*, size_t) {}), HardwareAddr{});
  // This host's choice is fixed for the process.
  EXPECT_EQ(&hardwareAddr(), &hardwareAddr());
  EXPECT_TRUE(Interfaces().ok());
}

TEST(TimeUUIDTest, Layout) {
  const HardwareAddr node = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  // The ticks split into 89abcdef, 4567 and 0123, lowest part first, and the version digit turns
  // 0123 into 1123.
  const UUID u = UUID::FromTicks(0x0123456789ABCDEF, 0x3FFF, node);
  EXPECT_EQ(u.String(), "89abcdef-4567-1123-bfff-010203040506");
  EXPECT_EQ(u.Version(), 1);
  EXPECT_EQ(u.Ticks(), 0x0123456789ABCDEFu);
  EXPECT_EQ(u.ClockSequence(), 0x3FFF);
  EXPECT_EQ(UUID::FromTicks(0, 0, node).Time(), time::Time::FromUnix(timeBase, 0));
  // 1970-01-01 is 122192928000000000 ticks after the Gregorian epoch.
  const UUID unix0 = UUID::FromTicks(122192928000000000 + 15, 0, node);
  // The 15 extra ticks of 100 ns make 1500 ns.
  EXPECT_EQ(unix0.Time(), time::Time::FromUnix(0, 1500));
  // Characters 14 to 17 are the third group: the version digit 1, then the top 12 bits of the
  // timestamp, 1b2.
  EXPECT_EQ(unix0.String().substr(14, 4), "11b2");
}

TEST(TimeUUIDTest, OrderedByCreation) {
  const time::Time before = time::Now();
  UUID prev = TimeUUID();
  for (int i = 0; i < 1000; ++i) {
    UUID next = TimeUUID();
    // Strictly greater, even when calls fall within one 100 ns tick.
    ASSERT_GT(next.Ticks(), prev.Ticks());
    EXPECT_EQ(next.ClockSequence(), prev.ClockSequence());
    prev = next;
  }
  EXPECT_EQ(prev.Version(), 1);
  EXPECT_EQ(prev.Bytes()[8] & 0xC0, 0x80);
  EXPECT_TRUE(std::equal(hardwareAddr().begin(), hardwareAddr().end(), prev.Bytes().begin() + 10));
  // The start time is cut to whole ticks, as the identifier holds nothing finer and could
  // otherwise seem earlier.
  EXPECT_GE(prev.Time(), time::Time::FromUnix(before.Unix(), before.Nanosecond() / 100 * 100));
  // The second of slack allows for timestamps stepped ahead of the clock.
  EXPECT_LE(prev.Time(), time::Now().Add(time::Second));
}

}  // namespace
}  // namespace rivezara::uuid
