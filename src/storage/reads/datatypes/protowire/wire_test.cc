/*
 * Pins down the byte-level rules of the wire reader and writer: varint encoding and sizes, checks
 * on keys and lengths, skipping of fields, and the writer's bounds check. Inputs are hand-written
 * byte strings, and reads and skips share one pair of error values, so a test can tell by identity
 * which of the two came back. Input that ends too early shows up as io::ErrUnexpectedEOF instead.
 */
#include "storage/reads/datatypes/protowire/wire.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/io/io.h"

namespace rivezara::storage::reads::datatypes::protowire {
namespace {

const Error kBadLength = Error::New(std::string(kInvalidLengthText));
const Error kOverflow = Error::New(std::string(kIntOverflowText));
// The length error comes first and the overflow error second. Both have the same type, so a swap
// would still compile and show only in the Is() checks.
const FileErrors kErrs{kBadLength, kOverflow};

// Sizes the buffer with VarintSize before writing, so the check on written() proves that the
// computed size and the bytes produced agree.
std::string Encode(uint64_t v) {
  std::string out(VarintSize(v), '\0');
  Writer w(out);
  w.Varint(v);
  EXPECT_EQ(w.written(), out.size());
  return out;
}

// Values sit on the borders of the seven-bit groups, lowest group first. 300 is 2 * 128 + 44: 44
// with the top bit set gives AC, then 02. Widen(-1) fills all 64 bits and so takes ten bytes, like
// the largest unsigned value.
TEST(Varint, BytesAndSizes) {
  const struct {
    uint64_t value;
    std::string bytes;
  } cases[] = {
      {0, std::string(1, '\0')},
      {1, "\x01"},
      {127, "\x7F"},
      {128, "\x80\x01"},
      {300, "\xAC\x02"},
      {16383, "\xFF\x7F"},
      {16384, "\x80\x80\x01"},
      {uint64_t{1} << 63, "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01"},
      {std::numeric_limits<uint64_t>::max(), "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"},
      {Widen(-1), "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Encode(c.value), c.bytes);
    Reader r(c.bytes, kErrs);
    auto v = r.Varint();
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v, c.value);
    // The value alone would not show a reader that stops early; done() shows that it consumed the
    // whole encoding.
    EXPECT_TRUE(r.done());
  }
}

TEST(Varint, ReadFailures) {
  // Ten bytes with the top bit set overflow whatever follows; nine at the end are cut short.
  EXPECT_TRUE(Reader(std::string(10, '\x80') + "\x01", kErrs).Varint().error().Is(kOverflow));
  EXPECT_TRUE(Reader(std::string(10, '\x80'), kErrs).Varint().error().Is(kOverflow));
  EXPECT_TRUE(Reader(std::string(9, '\x80'), kErrs).Varint().error().Is(io::ErrUnexpectedEOF));
  // A tenth byte adds only its lowest bit.
  auto v = Reader(std::string(9, '\xFF') + "\x7F", kErrs).Varint();
  // Nine bytes supply 63 one bits and the lowest bit of 7F supplies the last, so the result is all
  // ones.
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, std::numeric_limits<uint64_t>::max());
  // A 32-bit read keeps the low 32 bits as signed.
  auto i = Reader("\x80\x80\x80\x80\x10", kErrs).Int32();
  // The fifth byte, 10, lands at bit 28 and up, which makes the number 2^32; its low 32 bits are
  // zero.
  ASSERT_TRUE(i.ok());
  EXPECT_EQ(*i, 0);
}

// A key is the field number times eight plus the wire type: 0C is field 1 with type 4, 02 is field
// 0 with type 2. F8 FF FF FF 7F is 2^35 - 8, whose field number 2^32 - 1 reads as -1 in 32 bits.
TEST(Reader, KeysAndLengths) {
  EXPECT_EQ(Reader("\x0C", kErrs).NextKey("Tag").error().Text(),
            "proto: Tag: wiretype end group for non-group");
  // The explicit size keeps the zero byte, at which the literal would otherwise end.
  EXPECT_EQ(Reader(std::string("\x02\x00", 2), kErrs).NextKey("Tag").error().Text(),
            "proto: Tag: illegal tag 0 (wire type 2)");
  // Field numbers whose low 32 bits are negative.
  EXPECT_EQ(Reader("\xF8\xFF\xFF\xFF\x7F", kErrs).NextKey("Tag").error().Text(),
            "proto: Tag: illegal tag -1 (wire type 0)");

  const std::string negative = std::string(9, '\xFF') + "\x01";
  EXPECT_TRUE(Reader(negative, kErrs).Bytes().error().Is(kBadLength));
  // A length that fits in 63 bits but overflows once added to the position.
  Reader r("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", kErrs);
  // Moves the position off zero first. The length that follows is 2^63 - 1, not negative in
  // itself, so only the sum can overflow.
  ASSERT_TRUE(r.Varint().ok());
  EXPECT_TRUE(r.Bytes().error().Is(kBadLength));
  EXPECT_TRUE(Reader("\x03\x61\x62", kErrs).Bytes().error().Is(io::ErrUnexpectedEOF));
  EXPECT_TRUE(Reader("\x01\x02\x03", kErrs).Fixed32().error().Is(io::ErrUnexpectedEOF));
  EXPECT_TRUE(
      Reader("\x01\x02\x03\x04\x05\x06\x07", kErrs).Fixed64().error().Is(io::ErrUnexpectedEOF));
}

// Lengths count from the key byte to the end of that one field, and trailing bytes such as the z
// after the two-byte text are left alone. The fixed32 case returns 5 for three bytes of input, so
// a caller must compare the result with what it holds.
TEST(SkipLength, FieldsAndGroups) {
  const struct {
    std::string input;
    size_t length;
  } cases[] = {
      {"\x78\x96\x01", 3},                // varint
      {"\x79" + std::string(8, 'x'), 9},  // fixed64
      {"\x7D\x01\x02", 5},                // fixed32: the caller checks the end
      {"\x7A\x02xyz", 4},                 // length-delimited
      {"\x7B\x08\x01\x7C", 4},            // group
      {"\x7B\x08\x01\x0C!", 4},           // a group ended by another field number's end
      {"\x7B\x7B\x7A\x01z\x7C\x7C", 7},   // nested groups
      {"\x7C", 1},                        // a lone end-group key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto n = SkipLength(c.input, kErrs);
    ASSERT_TRUE(n.ok()) << n.error().Text();
    EXPECT_EQ(*n, c.length);
  }
}

TEST(SkipLength, Failures) {
  EXPECT_EQ(SkipLength("\x7E", kErrs).error().Text(), "proto: illegal wireType 6");
  EXPECT_EQ(SkipLength("\x7F", kErrs).error().Text(), "proto: illegal wireType 7");
  EXPECT_TRUE(SkipLength("\x78" + std::string(10, '\x80') + "\x01", kErrs).error().Is(kOverflow));
  EXPECT_TRUE(SkipLength("\x7A" + std::string(9, '\xFF') + "\x01", kErrs).error().Is(kBadLength));
  // The group holds a complete field but no end key, so the input runs out while it is still open.
  EXPECT_TRUE(SkipLength("\x7B\x08\x01", kErrs).error().Is(io::ErrUnexpectedEOF));
  // Nesting is followed without recursion: a million open groups end in an error.
  EXPECT_TRUE(SkipLength(std::string(1'000'000, '\x7B'), kErrs).error().Is(io::ErrUnexpectedEOF));
}

TEST(Reader, SkipFieldChecksTheEnd) {
  Reader r("\x7D\x01\x02", kErrs);
  ASSERT_TRUE(r.NextKey("M").ok());
  // SkipLength returns 5 for these same bytes; SkipField has to turn that into an error, as only
  // two of the four payload bytes exist.
  EXPECT_TRUE(r.SkipField().Is(io::ErrUnexpectedEOF));
  Reader group("\x7B\x08\x01\x7C\x08\x01", kErrs);
  ASSERT_TRUE(group.NextKey("M").ok());
  // SkipField is given no key: it acts on the field whose key NextKey has just read. Here it must
  // pass the inner 08 01 and the closing 7C, so that the next key is the second 08.
  ASSERT_TRUE(group.SkipField().ok());
  auto key = group.NextKey("M");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->field, 1);
}

TEST(WriterDeathTest, RefusesToWritePastTheBuffer) {
  // 300 takes two bytes and fills the buffer exactly, so the one-byte key after it is the first
  // write that does not fit.
  std::string buf(2, '\0');
  EXPECT_DEATH(
      {
        Writer w(buf);
        w.Varint(300);
        w.Key(0x0A);
      },
      "needs 1 bytes at offset 2 of a 2-byte buffer");
}

}  // namespace
}  // namespace rivezara::storage::reads::datatypes::protowire
