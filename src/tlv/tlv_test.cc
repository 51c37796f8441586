/*
 * Runs the frame functions against in-memory streams, in both directions. Expected bytes are put
 * together here with Length rather than taken from the writer, so a mistake shared by reader and
 * writer still shows. Streams that deliver small chunks, break or stop accepting bytes bring out
 * the failures of each piece, and Blob plays the part of a message object.
 */
#include "tlv/tlv.h"

#include <gtest/gtest.h>

#include "platform/io/adapters.h"
#include "platform/io/test_streams.h"

namespace rivezara::tlv {
namespace {

using namespace std::string_literals;

// Length bytes of a frame header: big-endian, as the wire has them.
std::string Length(int64_t n) {
  std::string out(8, '\0');
  auto u = static_cast<uint64_t>(n);
  for (int i = 7; i >= 0; --i, u >>= 8) out[i] = static_cast<char>(u & 0xff);
  return out;
}

TEST(TLV, WritesThreePiecesAndReadsThemBack) {
  io::StringWriter w;
  // An Error is true when it holds a failure, so ASSERT_FALSE asks for success.
  ASSERT_FALSE(WriteTLV(w, 19, "\x20\x05"));
  // 19 is 0x13. The s suffix makes the first operand a std::string, so that + joins the pieces;
  // Length keeps its zero bytes because it is a std::string too.
  EXPECT_EQ(w.str(), "\x13"s + Length(2) + "\x20\x05");

  // A reader that hands out one byte at a time still assembles the frame.
  io::ChunkReader r(w.str() + "\x07"s + Length(0), 1);
  auto f = ReadTLV(r);
  ASSERT_TRUE(f.ok()) << f.error().Text();
  EXPECT_EQ(f->type, 19);
  EXPECT_EQ(f->value, "\x20\x05");
  // The second frame follows with no separator, so reading it shows that the first read stopped
  // exactly at the end of its value.
  auto empty = ReadTLV(r);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->type, 7);
  EXPECT_EQ(empty->value, "");
}

TEST(TLV, ZeroLengthValueIsTypeAndEightZeroBytes) {
  io::StringWriter w;
  ASSERT_FALSE(WriteTLV(w, 5, ""));
  EXPECT_EQ(w.str(), "\x05"s + std::string(8, '\0'));
}

// A stream that ends between two pieces gives EOF, and one that ends inside a piece gives
// unexpected EOF.
TEST(TLV, ReadFailures) {
  struct Case {
    std::string name;
    std::string input;
    std::string text;
  };
  // Eight 0xff bytes are -1 in two's complement. The 100000 bytes of the last case exceed the
  // first chunk of 65536, so the value buffer grows once more before the stream ends.
  const Case cases[] = {
      {"nothing", "", "read message type: EOF"},
      {"no length", "\x01", "read message size: EOF"},
      {"five length bytes", "\x01" + Length(3).substr(0, 5), "read message size: unexpected EOF"},
      {"no value", "\x01" + Length(3), "read message value: EOF"},
      {"short value", "\x01" + Length(3) + "ab", "read message value: unexpected EOF"},
      {"minus one", "\x01" + std::string(8, '\xff'), "negative message size is invalid: -1"},
      {"at the limit", "\x01" + Length(MaxMessageSize) + "x",
       "max message size of 1073741824 exceeded: 1073741824"},
      // The largest accepted length: the reader goes on to wait for the value.
      {"below the limit", "\x01" + Length(MaxMessageSize - 1) + std::string(100000, 'v'),
       "read message value: unexpected EOF"},
  };
  for (const Case& c : cases) {
    io::ChunkReader r(c.input, 4096);
    auto f = ReadTLV(r);
    ASSERT_FALSE(f.ok()) << c.name;
    EXPECT_EQ(f.error().Text(), c.text) << c.name;
  }
}

TEST(TLV, CausesAreKeptThroughTheWrapping) {
  io::StringReader r("");
  EXPECT_TRUE(ReadType(r).error().Is(io::ErrEOF));
  // Delivers its one byte and then fails, so the type is read and the failure falls on the length.
  io::ChunkReader broken("\x01", 1, io::kBroken);
  auto f = ReadTLV(broken);
  EXPECT_EQ(f.error().Text(), "read message size: broken pipe");
  EXPECT_TRUE(f.error().Is(io::kBroken));
}

TEST(TLV, WriteFailuresNameTheirPiece) {
  // The number is how many bytes the writer accepts: 0 fails on the type, 1 on the length, and 9,
  // which is 1 + 8, on the value.
  const std::pair<size_t, std::string> cases[] = {
      {0, "write message type: broken pipe"},
      {1, "write message size: broken pipe"},
      {9, "write message value: broken pipe"},
  };
  for (const auto& [accept, text] : cases) {
    io::FailingWriter w(accept);
    Error err = WriteTLV(w, 1, "value");
    EXPECT_EQ(err.Text(), text) << accept;
    EXPECT_TRUE(err.Is(io::kBroken));
  }
}

// Holds bytes; refuses to encode or decode when told to.
struct Blob : Marshaler, Unmarshaler {
  std::string bytes;
  // By default it holds no failure, and both methods succeed.
  Error fail;
  Result<std::string> MarshalBinary() const override {
    if (fail) return fail;
    return bytes;
  }
  Error UnmarshalBinary(std::string_view data) override {
    if (fail) return fail;
    // Assigning copies the bytes, which is needed because the buffer behind the view is gone once
    // DecodeLV returns.
    bytes = data;
    return Error();
  }
};

TEST(TLV, EncodeAndDecodeObjects) {
  Blob in;
  in.bytes = "payload";
  io::StringWriter w;
  ASSERT_FALSE(EncodeTLV(w, 39, in));

  io::StringReader r(w.str());
  Blob out;
  auto type = DecodeTLV(r, out);
  ASSERT_TRUE(type.ok());
  EXPECT_EQ(*type, 39);
  EXPECT_EQ(out.bytes, "payload");
}

// Compares with == rather than by text: no piece name may be put before an object's error.
TEST(TLV, ObjectErrorsAreGivenUnchanged) {
  const Error refused = Error::New("refused");
  Blob b;
  b.fail = refused;
  io::StringWriter w;
  EXPECT_EQ(EncodeTLV(w, 1, b), refused);
  EXPECT_EQ(w.str(), "\x01");  // the type went out before the marshaller ran

  // A complete frame, so reading succeeds and the failure can come only from UnmarshalBinary.
  const std::string frame = "\x02"s + Length(1) + "x";
  io::StringReader r(frame);
  auto type = DecodeTLV(r, b);
  EXPECT_EQ(type.error(), refused);
}

}  // namespace
}  // namespace rivezara::tlv
