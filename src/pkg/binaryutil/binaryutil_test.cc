/*
 * Checks varint sizes on both sides of the seven-bit boundaries, round trips through AppendUvarint
 * and ReadUvarint, refusal of malformed input, and big-endian byte order.
 */
#include "pkg/binaryutil/binaryutil.h"

#include <gtest/gtest.h>

namespace rivezara::pkg::binaryutil {
namespace {

TEST(UvarintTest, SizesAndRoundTrip) {
  struct Case {
    uint64_t x;
    int size;
  } cases[] = {{0, 1},
               {127, 1},
               {128, 2},
               {16383, 2},
               {16384, 3},
               {uint64_t{1} << 62, 9},
               {uint64_t{1} << 63, 10},
               {UINT64_MAX, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(UvarintSize(c.x), c.size) << c.x;
    // The byte already in the string shows that AppendUvarint adds to the end; it accounts for the
    // extra 1 in the size and for the read starting at offset 1.
    std::string b = "x";
    AppendUvarint(b, c.x);
    ASSERT_EQ(b.size(), static_cast<size_t>(c.size) + 1);
    Uvarint r = ReadUvarint(std::string_view(b).substr(1));
    EXPECT_EQ(r.value, c.x);
    EXPECT_EQ(r.length, static_cast<size_t>(c.size));
  }
  std::string b;
  AppendUvarint(b, 200);
  // The low seven bits of 200 are 0x48; the continuation bit makes that 0xc8, and the remaining 1
  // follows.
  EXPECT_EQ(b, "\xc8\x01");
}

TEST(UvarintTest, RefusesTruncatedAndOverlongInput) {
  const std::string_view bad[] = {
      "",
      "\x80",
      "\xff\xff",
      // Eleven bytes, and ten whose last carries more than the top bit.
      "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01",
      "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02",
  };
  for (std::string_view in : bad) EXPECT_EQ(ReadUvarint(in).length, 0u) << in.size();
}

TEST(BigEndianTest, RoundTrip) {
  char b[8];
  PutBigEndian64(b, 0x0102030405060708);
  EXPECT_EQ(std::string_view(b, 8), "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(BigEndian64(b), 0x0102030405060708u);
  PutBigEndian16(b, 0xfe01);
  EXPECT_EQ(BigEndian16(b), 0xfe01);
}

}  // namespace
}  // namespace rivezara::pkg::binaryutil
