/*
 * Checks the MessagePack codecs at two levels: the bare value bytes of single members, and the
 * snappy-framed stream that a whole bitmap writes and reads. Expected bytes are spelled as spaced
 * hex text; unhex turns such text into input and hex turns output back into it, so a mismatch
 * prints legibly. Member tests go through marshal and UnmarshalMsg, while bitmap tests go through
 * msgpackOf and readMsgpack, with frame and unframe adding or stripping the framing so that a
 * value can be altered and wrapped again. Later tests feed in cut, mistyped and bit-flipped input
 * and failing writers. The tests share helpers but no mutable state, and their random generators
 * have fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/io/test_streams.h"
#include "roaring/byteio.h"
#include "roaring/crc32c.h"
#include "roaring/msgpack_codec.h"
#include "roaring/snappy_framing.h"
#include "roaring/testing_test.h"

namespace rivezara::roaring {
namespace {

using testing::bitmapOf;
using testing::randomSet;

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02x} ", c);
  if (!out.empty()) out.pop_back();
  return out;
}

// Takes two digits and then steps over one separator, so "91 00" and "91 00 " both give two bytes.
// The separator itself is not looked at, but a missing or doubled space shifts every later pair.
std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 3) {
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Reads w.out straight after the single Write with no flush, so it relies on framedWriter passing
// its chunks on within Write.
std::string frame(std::string_view value) {
  stringWriter w;
  framedWriter fw(w);
  EXPECT_FALSE(fw.Write(value));
  return w.out;
}

// A count of 0 marks the end of the stream. On a failure the bytes read so far are returned and
// the error goes to err; a caller that passes no err cannot tell a cut stream from a short one.
// The buffer is much smaller than a 65536-byte piece, so large pieces are drained over several
// Read calls.
std::string unframe(std::string_view stream, errors::Error* err = nullptr) {
  viewReader in(stream);
  framedReader fr(in);
  std::string out;
  char buf[777];
  while (true) {
    auto n = fr.Read(buf);
    if (!n.ok()) {
      if (err != nullptr) *err = n.error();
      return out;
    }
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

// Takes the bitmap by non-const reference because writing uses the staging list inside it. The
// count answered is expected to be 0 even though bytes were written.
std::string msgpackOf(Bitmap& b) {
  stringWriter w;
  auto r = b.WriteToMsgpack(w);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.value, 0);
  return w.out;
}

// The count is expected to be 0 on success and on failure alike, so callers have only the error to
// go by.
errors::Error readMsgpack(Bitmap& b, std::string_view stream) {
  viewReader in(stream);
  auto r = b.ReadFromMsgpack(in);
  EXPECT_EQ(r.value, 0);
  return r.err;
}

TEST(MsgpackForm, ExactValues) {
  Bitmap empty;
  std::string s = msgpackOf(empty);
  // The snappy stream identifier: chunk type ff, the length 6 in three little-endian bytes, then
  // the six letters "sNaPpY".
  EXPECT_EQ(hex(s.substr(0, 10)), "ff 06 00 00 73 4e 61 50 70 59");
  // 84 opens a map of four entries, a4 a string of four bytes ("keys"), 90 is an empty array and
  // c2 is false. An empty bitmap still writes all four keys.
  EXPECT_EQ(hex(unframe(s)),
            "84 a4 6b 65 79 73 90 af 6e 65 65 64 43 6f 70 79 4f 6e 57 72 69 74 65 90 ab 63 6f 70 "
            "79 4f 6e 57 72 69 74 65 c2 a7 63 6f 6e 73 65 72 7a 90");
  // A value splits into a 16-bit key and a 16-bit low part: 1 and 2 fall under key 0, and 65536
  // becomes key 1 with low part 0. Hence two keys, two flags and two array containers, the second
  // holding just 0.
  Bitmap two = bitmapOf({1, 2, 65536});
  EXPECT_EQ(
      hex(unframe(msgpackOf(two))),
      "84 a4 6b 65 79 73 92 00 01 af 6e 65 65 64 43 6f 70 79 4f 6e 57 72 69 74 65 92 c2 c2 "
      "ab 63 6f 70 79 4f 6e 57 72 69 74 65 c2 a7 63 6f 6e 73 65 72 7a 92 82 a1 74 01 a1 72 "
      "81 a7 63 6f 6e 74 65 6e 74 92 01 02 82 a1 74 01 a1 72 81 a7 63 6f 6e 74 65 6e 74 91 00");
  // A run stores its length as the distance to its last value, so {10, 9} covers 10 to 19. It is
  // written as last 19 (13 in hex), and the container counts 10 values (0a).
  runContainer16 rc(std::vector<interval16>{{10, 9}});
  std::string out;
  MarshalMsg(rc, out);
  EXPECT_EQ(hex(out), "82 a2 69 76 91 82 a5 73 74 61 72 74 0a a4 6c 61 73 74 13 a4 63 61 72 64 0a");
  EXPECT_LE(static_cast<int64_t>(out.size()), Msgsize(rc));
}

TEST(MsgpackForm, IntegerEncodings) {
  struct {
    bool isSigned;
    int64_t v;
    const char* want;
  } cases[] = {{false, 127, "7f"},
               {false, 200, "cc c8"},
               {false, 256, "cd 01 00"},
               {false, 70000, "ce 00 01 11 70"},
               {false, -1, "cf ff ff ff ff ff ff ff ff"},
               {true, 4097, "d1 10 01"},
               {true, 65536, "d2 00 01 00 00"},
               {true, -1, "ff"},
               {true, -33, "d0 df"},
               {true, -129, "d1 ff 7f"},
               {true, int64_t{1} << 40, "d3 00 00 01 00 00 00 00 00"}};
  // Signed values keep signed type codes even when positive: 4097 is written as d1, not cd. The
  // choice matters because the decoders refuse an integer of the other signedness. Single-byte
  // negatives stop at -32, so -33 needs d0. The unsigned -1 row wraps to the largest 64-bit value.
  for (const auto& c : cases) {
    std::string out;
    msgWriter w(out);
    if (c.isSigned) {
      w.sint(c.v);
    } else {
      w.uint(static_cast<uint64_t>(c.v));
    }
    EXPECT_EQ(hex(out), c.want) << c.v;
    msgReader r(out);
    if (c.isSigned) {
      EXPECT_EQ(*r.sint(), c.v);
    } else {
      EXPECT_EQ(*r.uint(~uint64_t{0}), static_cast<uint64_t>(c.v));
    }
  }
}

TEST(MsgpackForm, DecoderRules) {
  interval16 iv;
  // Unknown keys of any depth are skipped; "last" before "start" is measured from the
  // map's start.
  auto rest =
      UnmarshalMsg(iv, unhex("84 a1 78 92 81 a1 79 c0 cb 00 00 00 00 00 00 00 00 a4 6c 61 73 74 05 "
                             "a5 73 74 61 72 74 02 c4 01 7a d9 03 61 62 63 "));
  // Traced, the map is x: [{y: nil}, 0.0], last: 5, start: 2, z: "abc". The key z is written as
  // binary data (c4) rather than as a string, so the reader has to accept both forms of key. The
  // run's length comes out as 5 - 2 = 3.
  ASSERT_TRUE(rest.ok()) << rest.error().Text();
  EXPECT_EQ(iv.start, 2);
  EXPECT_EQ(iv.length, 3);
  // A missing key leaves its field: "last" alone is measured from the start held, "start"
  // alone keeps the length.
  ASSERT_TRUE(UnmarshalMsg(iv, unhex("81 a4 6c 61 73 74 09 ")).ok());
  // iv still holds start 2, so a last of 9 gives the length 9 - 2 = 7.
  EXPECT_EQ(iv, (interval16{2, 7}));
  ASSERT_TRUE(UnmarshalMsg(iv, unhex("81 a5 73 74 61 72 74 04 ")).ok());
  // Only the start moves; the length 7 stays, so the run now ends at 11 instead of 9.
  EXPECT_EQ(iv, (interval16{4, 7}));
  // A last below its start, in either order and against the start held.
  const struct {
    const char* input;
    const char* text;
  } below[] = {
      {"82 a5 73 74 61 72 74 0a a4 6c 61 73 74 05",
       "malformed bitmap: run last 5 below its start 10"},
      {"82 a4 6c 61 73 74 05 a5 73 74 61 72 74 0a",
       "malformed bitmap: run last 5 below its start 10"},
      {"81 a4 6c 61 73 74 03", "malformed bitmap: run last 3 below its start 4"},
  };
  for (const auto& c : below) {
    // Begins afresh at start 4 for each row. The first two rows bring their own start of 10, which
    // overrides the 4; only the third is measured against it.
    interval16 held{4, 0};
    EXPECT_EQ(UnmarshalMsg(held, unhex(std::string(c.input) + " ")).error().Text(), c.text)
        << c.input;
  }
  interval16 typed;
  // d0 is a signed code, refused for an unsigned field although 5 would fit.
  EXPECT_TRUE(UnmarshalMsg(typed, unhex("81 a5 73 74 61 72 74 d0 05 ")).error());
  bitmapContainer bc;
  // The reverse case: cc is an unsigned code, refused for the signed cardinality.
  EXPECT_TRUE(UnmarshalMsg(bc, unhex("81 ab 63 61 72 64 69 6e 61 6c 69 74 79 cc c8 ")).error());
  // 65536 is one more than a 16-bit start can hold.
  EXPECT_TRUE(UnmarshalMsg(typed, unhex("81 a5 73 74 61 72 74 ce 00 01 00 00 ")).error());
  EXPECT_TRUE(UnmarshalMsg(typed, unhex("81 a0 05 ")).error());  // empty key
  // The key announces five bytes but only three follow.
  EXPECT_TRUE(UnmarshalMsg(typed, unhex("81 a5 73 74 61 ")).error());
}

// The members that the bitmap's form never holds: kind code, iterators, run builder.
const std::string kRun10to19 =
    "82 a2 69 76 91 82 a5 73 74 61 72 74 0a a4 6c 61 73 74 13 a4 63 61 72 64 0a";

// Shared ownership is needed because the iterators built on these containers hold them by shared
// pointer. iadd also keeps the cardinality up to date, which the encoded form includes.
std::shared_ptr<bitmapContainer> bitmapWith(std::initializer_list<uint16_t> values) {
  auto bc = std::make_shared<bitmapContainer>();
  for (uint16_t v : values) bc->iadd(v);
  return bc;
}

template <class T>
std::string marshal(const T& v) {
  std::string out;
  MarshalMsg(v, out);
  return out;
}

TEST(MsgpackFamily, ExactBytesAndSizes) {
  auto bc = bitmapWith({5});
  // The bitmap iterator's i is the next value to hand out, so a new iterator over {5} already
  // stands at 5; -1 (ff) is its state with no container.
  bitmapContainerShortIterator bitIt(bc);
  runIterator16 runIt(std::make_shared<runContainer16>(std::vector<interval16>{{10, 9}}));
  // The run iterator records the value last handed out instead. After 10, 11, 12 and 13 it stands
  // in run 0 at position 3 with curSeq 3; before the first next its curIndex is -1.
  for (int i = 0; i < 4; ++i) runIt.next();
  // In field order: an open run starting at 300 with length 2, five values added, one finished run
  // 1..2 and no container yet.
  addHelper16 builder{300, 2, 5, {{1, 1}}, nullptr};
  const std::string builderHead =
      "85 a8 72 75 6e 73 74 61 72 74 cd 01 2c a6 72 75 6e 6c 65 6e 02 ad 61 63 74 75 61 6c 6c 79 "
      "41 64 64 65 64 05 a1 6d 91 82 a5 73 74 61 72 74 01 a4 6c 61 73 74 02 ";
  struct {
    const char* name;
    std::string bytes;
    int64_t size;
    std::string want;
    int64_t wantSize;
  } cases[] = {
      {"kind code", marshal(contype{2}), Msgsize(contype{2}), "02", 2},
      {"kind code 200", marshal(contype{200}), Msgsize(contype{200}), "cc c8", 2},
      {"bitmap iterator, none", marshal(bitmapContainerShortIterator()),
       Msgsize(bitmapContainerShortIterator()), "82 a3 70 74 72 c0 a1 69 ff", 17},
      {"bitmap iterator", marshal(bitIt), Msgsize(bitIt),
       "82 a3 70 74 72 " + hex(marshal(*bc)) + " a1 69 05", 50 + 9 * 1024},
      {"run iterator, none", marshal(runIterator16()), Msgsize(runIterator16()),
       "84 a2 72 63 c0 a8 63 75 72 49 6e 64 65 78 ff ad 63 75 72 50 6f 73 49 6e 49 6e 64 65 78 "
       "00 a6 63 75 72 53 65 71 00",
       56},
      {"run iterator", marshal(runIt), Msgsize(runIt),
       "84 a2 72 63 " + kRun10to19 +
           " a8 63 75 72 49 6e 64 65 78 00 ad 63 75 72 50 6f 73 49 6e 49 6e 64 65 78 03 a6 63 75 "
           "72 53 65 71 03",
       78 + 18},
      {"run builder", marshal(builder), Msgsize(builder), builderHead + "a2 72 63 c0", 51 + 18},
  };
  // The sizes are worst-case bounds, not exact lengths: 9 bytes for a bitmap word (type code and
  // eight bytes) and 18 for a run, whatever the values are. A change to a key name or field has to
  // change its Msgsize too, or the bound may fall short.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(c.bytes), c.want);
    EXPECT_EQ(c.size, c.wantSize);
    EXPECT_LE(static_cast<int64_t>(c.bytes.size()), c.size);
  }
  builder.rc = std::make_shared<runContainer16>(std::vector<interval16>{{10, 9}});
  EXPECT_EQ(hex(marshal(builder)), builderHead + "a2 72 63 " + kRun10to19);
  // Two runs are counted, one in m and one in rc. The fixed part grows from 51 to 73 because the
  // container's own map replaces the one-byte nil.
  EXPECT_EQ(Msgsize(builder), 73 + 18 * 2);
}

// Every member with more than one key reads its keys in any order: each order of the
// canonical map's entries decodes to the value the canonical bytes decode to.
template <class T>
void expectAnyKeyOrder(const T& v) {
  const std::string canonical = marshal(v);
  msgReader r(canonical);
  auto n = r.mapHeader();
  ASSERT_TRUE(n.ok());
  std::vector<std::string> entries(*n);  // each key's bytes and its value's
  for (std::string& e : entries) {
    // Called twice for an entry: the first call copies the key's raw bytes, the second its
    // value's, nested maps included. Keeping them as one string lets whole entries be reordered
    // without re-encoding.
    ASSERT_FALSE(r.appendValue(e));
    ASSERT_FALSE(r.appendValue(e));
  }
  std::vector<size_t> order(entries.size());
  // next_permutation reaches all orders only when it begins from the sorted one. The four keys of
  // the container array give 24 orders, the builder's five give 120.
  std::iota(order.begin(), order.end(), 0);
  do {
    std::string permuted;
    msgWriter w(permuted);
    w.mapHeader(*n);
    for (size_t i : order) w.raw(entries[i]);
    // A new value for each order, since a decoder leaves missing fields alone and a leftover could
    // hide a key that was not read.
    T back{};
    auto rest = UnmarshalMsg(back, permuted);
    ASSERT_TRUE(rest.ok()) << rest.error().Text() << " in " << hex(permuted);
    EXPECT_EQ(hex(marshal(back)), hex(canonical)) << "from " << hex(permuted);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MsgpackFamily, KeysInAnyOrder) {
  auto rc = std::make_shared<runContainer16>(std::vector<interval16>{{1, 2}, {10, 5}});
  runIterator16 runIt(rc);
  // Hands out 1, 2, 3 and 10, which moves the iterator into the second run, so curIndex is 1 and
  // not its zero default.
  for (int i = 0; i < 4; ++i) runIt.next();
  bitmapContainerShortIterator bitIt(bitmapWith({3, 64, 65535}));
  bitIt.next();
  // An entry's r holds the container's map already encoded, which is why it is filled from
  // marshal.
  containerSerz z{run16Contype, marshal(*rc)};
  roaringArray ra;
  ra.keys = {1, 7};
  ra.needCopyOnWrite = {true, false};
  ra.copyOnWrite = true;
  ra.conserz = {z, z};

  expectAnyKeyOrder(interval16{5, 10});
  // The longest run possible: a length of 65535 from start 0 ends exactly at the largest 16-bit
  // value.
  expectAnyKeyOrder(interval16{0, 65535});
  expectAnyKeyOrder(*bitmapWith({3, 64, 65535}));
  expectAnyKeyOrder(*rc);
  expectAnyKeyOrder(z);
  expectAnyKeyOrder(ra);
  expectAnyKeyOrder(bitIt);
  expectAnyKeyOrder(runIt);
  expectAnyKeyOrder(addHelper16{300, 2, 5, {{1, 1}, {8, 3}}, rc});
}

// Encodes v over a stream, decodes that through a stream and from bytes, and answers the
// bytes-decoded copy after checking that every path gives the same bytes.
template <class T>
T roundTrip(const T& v) {
  const std::string bytes = marshal(v);
  stringWriter sink;
  msgWriter w(sink);
  EXPECT_FALSE(EncodeMsg(w, v));
  // A writer over a stream holds small pieces back, so the sink is complete only after the flush.
  EXPECT_FALSE(w.flush());
  EXPECT_EQ(hex(sink.out), hex(bytes));
  T fromStream{};
  viewReader in(bytes);
  msgReader r(in);
  EXPECT_FALSE(DecodeMsg(r, fromStream));
  EXPECT_EQ(hex(marshal(fromStream)), hex(bytes));
  T back{};
  // The extra byte is a valid MessagePack integer. It must come back as the rest, which shows that
  // decoding stops at the end of its own value.
  const std::string followed = bytes + "\x07";
  auto rest = UnmarshalMsg(back, followed);
  EXPECT_TRUE(rest.ok() && *rest == "\x07");
  EXPECT_EQ(hex(marshal(back)), hex(bytes));
  return back;
}

TEST(MsgpackFamily, RoundTripsAndDecodedIteratorsResume) {
  EXPECT_EQ(roundTrip(contype{run16Contype}), run16Contype);

  auto bc = bitmapWith({3, 64, 65535});
  bitmapContainerShortIterator bitIt(bc);
  bitIt.next();
  bitmapContainerShortIterator bitBack = roundTrip(bitIt);
  EXPECT_NE(bitBack.ptr, bc);  // a copy: the container may be a bitmap's own
  // 3 was handed out before encoding, so the copy goes on with 64.
  for (uint16_t want : {64, 65535}) {
    ASSERT_TRUE(bitBack.hasNext());
    EXPECT_EQ(bitBack.next(), want);
  }
  EXPECT_FALSE(bitBack.hasNext());

  auto rc = std::make_shared<runContainer16>(std::vector<interval16>{{1, 2}, {10, 1}});
  runIterator16 runIt(rc);
  for (int i = 0; i < 3; ++i) runIt.next();
  runIterator16 runBack = roundTrip(runIt);
  // curSeq is the zero-based place of the value last handed out: 2 after three values, and 4 after
  // all five.
  EXPECT_EQ(runBack.curSeq, 2);
  for (uint16_t want : {10, 11}) {
    ASSERT_TRUE(runBack.hasNext());
    EXPECT_EQ(runBack.next(), want);
  }
  EXPECT_FALSE(runBack.hasNext());
  EXPECT_EQ(runBack.curSeq, 4);

  // The builder's state part-way through 1 2 3 7 8: the open run 7..8.
  addHelper16 h{7, 1, 5, {{1, 2}}, rc};
  addHelper16 hBack = roundTrip(h);
  EXPECT_EQ(hBack.m, h.m);
  EXPECT_EQ(hBack.actuallyAdded, 5);
  ASSERT_NE(hBack.rc, nullptr);
  // Compared by content, because the decoder made a new container.
  EXPECT_TRUE(hBack.rc->equals(*rc));
}

TEST(MsgpackFamily, DecodedStatesReadOnlyInsideTheirContainer) {
  auto bc = bitmapWith({5});
  struct {
    const char* name;
    std::string input;
  } bitmapStates[] = {
      {"no container", "82 a3 70 74 72 c0 a1 69 05"},
      {"past the last value", "81 a1 69 d2 00 01 11 70"},
      {"negative", "81 a1 69 d0 80"},
  };
  for (const auto& c : bitmapStates) {
    // Starts in a valid state at 5, so the decoded field alone is what ends the iteration. The
    // rows set a nil container with i at 5, an i of 70000 (above 65535) and an i of -128. Decoding
    // accepts all three, so hasNext has to check the container and the range itself.
    bitmapContainerShortIterator it(bc);
    ASSERT_TRUE(UnmarshalMsg(it, unhex(c.input + " ")).ok()) << c.name;
    EXPECT_FALSE(it.hasNext()) << c.name;
  }
  // A nested map decodes into a copy of the held container: the bitmap's own stays.
  bitmapContainerShortIterator it(bc);
  ASSERT_TRUE(
      UnmarshalMsg(it, unhex("81 a3 70 74 72 81 ab 63 61 72 64 69 6e 61 6c 69 74 79 07 ")).ok());
  // The map gave only a cardinality, so the words come from the copied container and 5 is still
  // there. The count of 7 is taken as given, not compared with the bits.
  EXPECT_EQ(it.ptr->cardinality, 7);
  EXPECT_TRUE(it.ptr->contains(5));
  EXPECT_EQ(bc->cardinality, 1);

  auto rc = std::make_shared<runContainer16>(std::vector<interval16>{{1, 2}});
  // The first input sets the container to nil; the second sets curIndex to 99 where there is only
  // one run. Both decode without error and must simply have no next value.
  for (const char* input : {"81 a2 72 63 c0", "81 a8 63 75 72 49 6e 64 65 78 63"}) {
    runIterator16 r(rc);
    ASSERT_TRUE(UnmarshalMsg(r, unhex(std::string(input) + " ")).ok()) << input;
    EXPECT_FALSE(r.hasNext()) << input;
  }
}

TEST(MsgpackFamily, CutInputsAndWrongTypesFail) {
  using decodeFn = std::function<errors::Error(std::string_view)>;
  // Wraps members of different types in one callable type so that a single table can hold them.
  // The lambda owns a copy of the member and is mutable because decoding writes into it; whatever
  // a failed call leaves behind carries over to the next call.
  auto decoder = [](auto member) -> decodeFn {
    return [member](std::string_view in) mutable { return UnmarshalMsg(member, in).error(); };
  };
  auto rc = std::make_shared<runContainer16>(std::vector<interval16>{{10, 9}});
  runIterator16 runIt(rc);
  runIt.next();
  struct Member {
    const char* name;
    decodeFn decode;
    std::string valid;
  } members[] = {
      {"kind code", decoder(contype{}), marshal(contype{200})},
      {"bitmap iterator", decoder(bitmapContainerShortIterator()),
       marshal(bitmapContainerShortIterator(bitmapWith({1, 900})))},
      {"run iterator", decoder(runIterator16()), marshal(runIt)},
      {"run builder", decoder(addHelper16()), marshal(addHelper16{7, 1, 5, {{1, 2}}, rc})},
  };
  for (const Member& m : members) {
    // Tries each length up to 256 and then takes growing steps, for example 3 bytes at 600, to
    // keep the bitmap's long encoding affordable. The full length is left out, as it would decode.
    for (size_t cut = 0; cut < m.valid.size(); cut += 1 + cut / 256) {
      EXPECT_TRUE(m.decode(std::string_view(m.valid).substr(0, cut))) << m.name << " cut " << cut;
    }
  }
  // Rows refer to members by index, so reordering or inserting entries in that table changes which
  // decoder a row tests.
  struct {
    const char* name;
    const Member& member;
    std::string input;
  } wrong[] = {
      {"kind code 256", members[0], "cd 01 00"},
      {"kind code signed", members[0], "d0 05"},
      {"i unsigned", members[1], "81 a1 69 cc c8"},
      {"ptr an array", members[1], "81 a3 70 74 72 91 00"},
      {"not a map", members[1], "c0"},
      {"curPosInIndex signed", members[2], "81 ad 63 75 72 50 6f 73 49 6e 49 6e 64 65 78 d0 05"},
      {"curPosInIndex over 16 bits", members[2],
       "81 ad 63 75 72 50 6f 73 49 6e 49 6e 64 65 78 ce 00 01 00 00"},
      {"curSeq unsigned", members[2], "81 a6 63 75 72 53 65 71 cc 80"},
      {"rc a string", members[2], "81 a2 72 63 a1 78"},
      {"runstart over 16 bits", members[3], "81 a8 72 75 6e 73 74 61 72 74 ce 00 01 00 00"},
      {"m a boolean", members[3], "81 a1 6d c3"},
      {"m of a signed run", members[3], "81 a1 6d 91 81 a5 73 74 61 72 74 d0 01"},
  };
  // Several rows carry numbers that would fit their field, such as 200 for i or 5 for the kind
  // code. They fail on the type code alone, so signedness is part of the format.
  for (const auto& c : wrong) {
    EXPECT_TRUE(c.member.decode(unhex(c.input + " "))) << c.name;
  }
}

TEST(MsgpackFamily, StreamWritesAreBufferedAndTheirFailureReturned) {
  // An entry holding a bitmap container's 9 KiB map (every word has its top bit set):
  // buffered bytes go out before it, the map on its own, the rest at the flush.
  auto wide = std::make_shared<bitmapContainer>();
  // Sets bit 63 of each word (63, 127, and so on up to 65535). Such a word needs the full 9 bytes,
  // so the words alone take 1024 * 9 = 9216 bytes.
  for (int word = 0; word < 1024; ++word) wide->iadd(static_cast<uint16_t>(64 * word + 63));
  roaringArray ra;
  ra.keys = {1, 2};
  ra.needCopyOnWrite = {false, false};
  ra.conserz = {{bitmapContype, marshal(*wide)}, {arrayContype, marshal(arrayContainer())}};
  // Notes the size of each Write as well as the bytes, since the way the output is split is what
  // is being checked.
  struct recorder final : io::Writer {
    errors::Error Write(std::string_view data) override {
      sizes.push_back(data.size());
      out.append(data);
      return {};
    }
    std::vector<size_t> sizes;
    std::string out;
  } rec;
  msgWriter w(rec);
  ASSERT_FALSE(EncodeMsg(w, ra));
  ASSERT_FALSE(w.flush());
  EXPECT_EQ(rec.out, marshal(ra));
  ASSERT_EQ(rec.sizes.size(), 3u);
  EXPECT_EQ(rec.sizes[1], ra.conserz[0].r.size());

  // A failure inside the encoding is returned by it; one at the flush by the flush.
  for (size_t accept : {size_t{0}, size_t{100}}) {
    io::FailingWriter sink(accept);
    msgWriter failing(sink);
    // The large map forces bytes out while encoding is still going on, so the failure shows here.
    // The writer then holds on to it, and the flush answers the same one.
    EXPECT_TRUE(EncodeMsg(failing, ra).Is(io::kBroken)) << accept;
    EXPECT_TRUE(failing.flush().Is(io::kBroken));
  }
  io::FailingWriter sink(0);
  msgWriter late(sink);
  // This small map fits in the buffer, so encoding succeeds although the sink accepts nothing. A
  // caller must therefore check flush as well as EncodeMsg.
  EXPECT_FALSE(EncodeMsg(late, addHelper16()));
  EXPECT_TRUE(late.flush().Is(io::kBroken));
  EXPECT_TRUE(late.err().Is(io::kBroken));

  // The bitmap's writer returns the stream's failure and empties its staging list.
  Bitmap b = bitmapOf({1, 2, 65536});
  // Leaves 5002 values under key 0 and one under key 1, so there are two containers to stage when
  // the write fails.
  for (uint32_t v = 0; v < 5000; ++v) b.Add(3 * v);
  for (size_t accept : {size_t{0}, size_t{40}}) {
    io::FailingWriter out(accept);
    auto res = b.WriteToMsgpack(out);
    EXPECT_TRUE(res.err.Is(io::kBroken)) << accept;
    EXPECT_EQ(res.value, 0);
    EXPECT_TRUE(b.highlowcontainer.conserz.empty());
  }
}

TEST(MsgpackForm, RoundTripsAndRewritesIdentically) {
  std::mt19937 rng(19);
  // Odd rounds convert to runs, and rounds 0 and 3 turn copy-on-write on, so the two settings are
  // tried apart and, in round 3, together.
  for (int round = 0; round < 6; ++round) {
    auto v = randomSet(rng, 3 + 4 * round, 300);
    Bitmap b = bitmapOf(v);
    if (round % 2) b.RunOptimize();
    b.SetCopyOnWrite(round % 3 == 0);
    Bitmap shared = b.Clone();  // with the switch on, every flag is set now
    std::string first = msgpackOf(b);
    // Starts with other values, which must be gone afterwards: reading replaces the content and
    // does not merge into it.
    Bitmap r = bitmapOf({9, 99});
    ASSERT_FALSE(readMsgpack(r, first));
    EXPECT_EQ(r.ToArray(), v);
    EXPECT_EQ(r.GetCopyOnWrite(), b.GetCopyOnWrite());
    EXPECT_EQ(r.highlowcontainer.needCopyOnWrite, b.highlowcontainer.needCopyOnWrite);
    EXPECT_EQ(unframe(msgpackOf(r)), unframe(first));
    EXPECT_TRUE(r.highlowcontainer.conserz.empty());
  }
}

TEST(MsgpackForm, RejectedForms) {
  // Builds an otherwise valid four-key map around the given containers. By default it has key 0,
  // one false flag and copyOnWrite false, so each row spoils just the part it passes in.
  auto form = [](std::string_view conserz, std::string_view keys = "91 00",
                 std::string_view flags = "91 c2") {
    return frame(unhex(std::string("84 a4 6b 65 79 73 ") + std::string(keys) +
                       " af 6e 65 65 64 43 6f 70 79 4f 6e 57 72 69 74 65 " + std::string(flags) +
                       " ab 63 6f 70 79 4f 6e 57 72 69 74 65 c2 a7 63 6f 6e 73 65 72 7a " +
                       std::string(conserz) + " "));
  };
  const std::string array1 = "91 82 a1 74 01 a1 72 81 a7 63 6f 6e 74 65 6e 74 91 05";
  struct {
    const char* name;
    std::string stream;
    const char* text;  // exact text, or null for any error
  } cases[] = {
      {"kind 3", form("91 82 a1 74 03 a1 72 c0"), "unrecognized contype serialization code: '3'"},
      {"kind 256", form("91 82 a1 74 cd 01 00 a1 72 c0"), nullptr},
      {"key too big", form(array1, "91 ce 00 01 00 00"), nullptr},
      {"flags missing", form(array1, "91 00", "90"), nullptr},
      {"keys repeat",
       form("92 82 a1 74 01 a1 72 81 a7 63 6f 6e 74 65 6e 74 91 05 "
            "82 a1 74 01 a1 72 81 a7 63 6f 6e 74 65 6e 74 91 06",
            "92 00 00", "92 c2 c2"),
       nullptr},
      {"array unsorted", form("91 82 a1 74 01 a1 72 81 a7 63 6f 6e 74 65 6e 74 92 05 05"),
       "malformed bitmap: array container values not strictly ascending"},
      {"run count",
       form("91 82 a1 74 02 a1 72 82 a2 69 76 91 82 a5 73 74 61 72 74 0a a4 6c 61 73 "
            "74 13 a4 63 61 72 64 05"),
       "malformed bitmap: run container count 5 but its runs hold 10"},
      {"run ends below its start",
       form("91 82 a1 74 02 a1 72 82 a2 69 76 91 82 a5 73 74 61 72 74 0a a4 6c 61 73 "
            "74 05 a4 63 61 72 64 00"),
       "malformed bitmap: run last 5 below its start 10"},
      {"null container", form("91 82 a1 74 01 a1 72 c0"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a value in it, so the emptiness check below shows that a refused read clears the
    // bitmap and does not keep the old content.
    Bitmap b = bitmapOf({1});
    errors::Error err = readMsgpack(b, c.stream);
    ASSERT_TRUE(err);
    if (c.text != nullptr) {
      EXPECT_EQ(err.Text(), c.text);
    }
    EXPECT_TRUE(b.IsEmpty());
  }
  // Touching runs are joined; a count of 0 means "not counted" and is recomputed.
  Bitmap b;
  ASSERT_FALSE(readMsgpack(
      b, form("91 82 a1 74 02 a1 72 82 a2 69 76 92 82 a5 73 74 61 72 74 00 a4 6c 61 73 74 04 "
              "82 a5 73 74 61 72 74 05 a4 6c 61 73 74 09 a4 63 61 72 64 00")));
  // The runs 0..4 and 5..9 become the single run 0..9, which holds 10 values.
  EXPECT_EQ(b.GetCardinality(), 10u);
  EXPECT_EQ(b.highlowcontainer.getContainerAtIndex(0).numberOfRuns(), 1);
}

TEST(MsgpackForm, CorruptStreamsFailCleanly) {
  std::mt19937 rng(23);
  Bitmap b = bitmapOf(randomSet(rng, 8, 40));
  b.RunOptimize();
  std::string s = msgpackOf(b);
  for (size_t cut = 0; cut < s.size(); cut += 1 + cut / 32) {
    Bitmap r;
    EXPECT_TRUE(readMsgpack(r, s.substr(0, cut))) << cut;
    EXPECT_TRUE(r.IsEmpty());
  }
  // Flips inside the framed data are caught by the checksum; flips of the value itself
  // (re-framed) meet the decoder and the checks of what it loads.
  std::string value = unframe(s);
  for (int t = 0; t < 400; ++t) {
    // Odd rounds flip a bit in the framed stream. Even rounds flip one in the bare value and frame
    // it afterwards, so its checksum matches and the damage reaches the decoder.
    std::string m = t % 2 ? s : value;
    size_t at = rng() % m.size();
    m[at] = static_cast<char>(m[at] ^ (1 << (rng() % 8)));
    Bitmap r;
    // A flip may still give a well-formed value, for instance another key or member, so success is
    // allowed. The result must then be in order and able to be written out again.
    if (!readMsgpack(r, t % 2 ? m : frame(m))) {
      auto arr = r.ToArray();
      EXPECT_TRUE(std::is_sorted(arr.begin(), arr.end()));
      EXPECT_FALSE(r.ToBytes().err);
    } else {
      EXPECT_TRUE(r.IsEmpty());
    }
  }
}

TEST(SnappyFraming, ChunksChecksumsAndErrors) {
  // The standard check value of CRC-32C for these nine digits.
  EXPECT_EQ(crc32c("123456789"), 0xe3069283u);
  std::string compressible(200000, 'a');
  std::string noise(70000, '\0');
  std::mt19937 rng(3);
  for (char& c : noise) c = static_cast<char>(rng());
  std::string a = frame(compressible), b = frame(noise);
  EXPECT_EQ(unframe(a), compressible);
  EXPECT_EQ(unframe(b), noise);
  // The identifier takes 10 bytes (a four-byte header and six letters), so offset 10 holds the
  // type of the first data chunk.
  EXPECT_EQ(static_cast<uint8_t>(a[10]), 0x00);  // compressed chunk
  EXPECT_EQ(static_cast<uint8_t>(b[10]), 0x01);  // stored chunk: no saving of an eighth
  // The first stored piece is 65536 bytes: length field 65540 (checksum included).
  EXPECT_EQ(hex(b.substr(10, 4)), "01 04 00 01");
  struct {
    const char* name;
    std::string stream;
  } bad[] = {
      {"no identifier", b.substr(10)},
      {"bad identifier", "\xff\x06\x00\x00sNaPpZ" + b.substr(10)},
      {"checksum",
       [&] {
         std::string m = b;
         // Offset 14 is the first checksum byte: 10 bytes of identifier, then one of chunk type
         // and three of length. The data stays intact and only the checksum disagrees.
         m[14] ^= 1;
         return m;
       }()},
      {"reserved", b.substr(0, 10) + std::string("\x02\x00\x00\x00", 4)},
      {"cut", b.substr(0, 100)},
      {"oversized", b.substr(0, 10) + std::string("\x01\xff\xff\x7f", 4)},
  };
  for (const auto& c : bad) {
    errors::Error err;
    // Only the error matters here; the text returned may hold data from before the failure.
    unframe(c.stream, &err);
    EXPECT_TRUE(err) << c.name;
  }
  // Skippable chunks and padding are passed over.
  std::string skip =
      a.substr(0, 10) + std::string("\x80\x03\x00\x00xyz\xfe\x01\x00\x00q", 12) + a.substr(10);
  // The inserted 12 bytes are a chunk of type 80 with three bytes and a padding chunk (fe) with
  // one. The explicit count is needed because the literal contains zero bytes, which would
  // otherwise end it early.
  EXPECT_EQ(unframe(skip), compressible);
}

}  // namespace
}  // namespace rivezara::roaring
