/*
 * These tests fix the portable stream format down to single bytes and then check what the readers
 * do with good, cut and damaged streams. Bitmaps are built, turned into bytes by ToBytes, and read
 * back through ReadFrom, UnmarshalBinary, FromBase64 or FromBuffer, with ToArray as the measure of
 * equality. FromBuffer may leave containers that are views into the caller's bytes, so several
 * tests follow who owns a payload after loading, cloning or combining. The failure tests expect
 * exact error texts and an empty bitmap after a failed read.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "roaring/byteio.h"
#include "roaring/testing_test.h"

namespace rivezara::roaring {
namespace {

using testing::bitmapOf;
using testing::randomSet;
using u32s = std::vector<uint32_t>;

// Bytes go through unsigned char so that values from 0x80 up print as two digits and not as a
// sign-extended number. With the last space dropped, n bytes give 3n - 1 characters, and an empty
// input gives an empty string.
std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02x} ", c);
  if (!out.empty()) out.pop_back();
  return out;
}

// A write error is recorded but does not stop the test: the bytes written up to that point are
// still returned.
std::string bytesOf(const Bitmap& b) {
  auto r = b.ToBytes();
  EXPECT_FALSE(r.err) << r.err.Text();
  return r.value;
}

// Pins the three payload kinds: sorted 16-bit values, (start, length - 1) pairs after a run count,
// and raw 64-bit words. Counts are stored less one, so the run of ten values has 09 both in its
// header pair and as its run length.
TEST(PortableFormat, ExactBytesOfSmallSets) {
  Bitmap run;
  run.AddRange(0, 10);
  Bitmap arrays = bitmapOf({1, 2});
  Bitmap bitmap;
  // The 5000 even values are more than an array container may hold, which forces the bitmap kind.
  for (uint32_t v = 0; v < 10000; v += 2) bitmap.Add(v);
  struct {
    const char* name;
    // The temporary Bitmap() of the first case is bound here; list initialisation of the aggregate
    // keeps it alive as long as the array.
    const Bitmap& b;
    std::string want;
  } cases[] = {
      {"empty", Bitmap(), "3a 30 00 00 00 00 00 00"},
      {"array", arrays, "3a 30 00 00 01 00 00 00 00 00 01 00 10 00 00 00 01 00 02 00"},
      {"run", run, "3b 30 00 00 01 00 00 09 00 01 00 00 00 09 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(bytesOf(c.b)), c.want) << c.name;
    // Undoes the 3n - 1 of hex: the 23 characters of the empty case give (23 + 1) / 3 = 8 bytes.
    EXPECT_EQ(c.b.GetSerializedSizeInBytes(), (c.want.size() + 1) / 3) << c.name;
  }
  // A bitmap container: 16 bytes of header with count-1 = 4999, then 1024 words of 0x55..
  std::string bm = bytesOf(bitmap);
  ASSERT_EQ(bm.size(), 16u + 8192u);
  EXPECT_EQ(hex(bm.substr(0, 16)), "3a 30 00 00 01 00 00 00 00 00 87 13 10 00 00 00");
  EXPECT_EQ(hex(bm.substr(16, 8)), "55 55 55 55 55 55 55 55");
  EXPECT_EQ(hex(bm.substr(16 + 78 * 8, 16)),
            "55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55");  // words 78, 79: v < 10000
  // Word 160 starts at value 160 * 64 = 10240, past the last value 9998, so it must be zero.
  EXPECT_EQ(hex(bm.substr(16 + 160 * 8, 8)), "00 00 00 00 00 00 00 00");
}

// Offsets appear in the run form only from four containers on.
TEST(PortableFormat, RunFormOffsetsAndFlags) {
  // The upper half of the cookie holds the container count less one, 02 here. The flag byte has
  // one bit for each container, the lowest for the first: 01 marks container 0 as a run.
  Bitmap three;
  three.AddRange(0, 10);
  three.Add(1 << 16);
  three.Add(2 << 16 | 7);
  EXPECT_EQ(hex(bytesOf(three)),
            "3b 30 02 00 01 00 00 09 00 01 00 00 00 02 00 00 00 "
            "01 00 00 00 09 00 00 00 07 00");
  // With four containers the flags are 09, bits 0 and 3. The offset table then starts after 4 + 1
  // + 4 * 4 bytes and takes 16 more, so the first payload lies at 37 = 0x25; the run's 6 bytes put
  // the next one at 0x2b.
  Bitmap four = three.Clone();
  four.AddRange(3 << 16, (3 << 16) + 2);
  EXPECT_EQ(hex(bytesOf(four)),
            "3b 30 03 00 09 00 00 09 00 01 00 00 00 02 00 00 00 03 00 01 00 "
            "25 00 00 00 2b 00 00 00 2d 00 00 00 2f 00 00 00 "
            "01 00 00 00 09 00 00 00 07 00 01 00 00 00 01 00");
}

TEST(PortableFormat, RoundTripsThroughEveryReader) {
  std::mt19937 rng(31);
  for (int round = 0; round < 6; ++round) {
    u32s v = randomSet(rng, 3 + round * 2, 200);
    Bitmap b = bitmapOf(v);
    // Odd rounds are run-optimised, so the readers meet run payloads as well as the kinds that
    // plain adds produce.
    if (round % 2) b.RunOptimize();
    std::string bytes = bytesOf(b);
    ASSERT_EQ(bytes.size(), b.GetSerializedSizeInBytes());
    Bitmap r1;
    viewReader in(bytes);
    auto got = r1.ReadFrom(in);
    ASSERT_FALSE(got.err) << got.err.Text();
    EXPECT_EQ(got.value, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(r1.ToArray(), v);
    Bitmap r2 = bitmapOf({1, 2, 3 << 20});  // cleared first
    // UnmarshalBinary returns the error itself, which tests as false on success.
    ASSERT_FALSE(r2.UnmarshalBinary(bytes));
    EXPECT_EQ(r2.ToArray(), v);
    auto text = b.ToBase64();
    Bitmap r3;
    ASSERT_FALSE(r3.FromBase64(text.value).err);
    EXPECT_EQ(r3.ToArray(), v);
    // Writing the loaded bitmap again must give the same bytes, so container kinds survive the
    // trip as well as values.
    EXPECT_EQ(bytesOf(r3), bytes);
    // At every alignment the loaded bitmap reads the same; some alignment gives views.
    int views = 0;
    // A payload can be viewed in place where its address suits its element type, otherwise it is
    // copied. Moving the stream through eight offsets changes which payloads qualify, hence views
    // are counted over all shifts and not expected at each one.
    for (size_t shift = 0; shift < 8; ++shift) {
      std::string buf(shift, 'x');
      buf += bytes;
      Bitmap r4;
      auto n = r4.FromBuffer(std::string_view(buf).substr(shift));
      ASSERT_FALSE(n.err) << n.err.Text();
      EXPECT_EQ(n.value, static_cast<int64_t>(bytes.size()));
      EXPECT_EQ(r4.ToArray(), v);
      EXPECT_EQ(bytesOf(r4), bytes);
      for (const auto& c : r4.highlowcontainer.containers) views += c->isView();
    }
    EXPECT_GT(views, 0);
  }
}

// Views are cloned before a change and copied when shared, so nothing reads the buffer
// after it is gone except the loaded bitmap itself.
TEST(PortableFormat, ViewsNeverOutliveTheirBuffer) {
  // The three results are declared outside the inner block, so they are compared after the buffer
  // has been freed. A container still pointing into it would then read dead memory.
  std::mt19937 rng(5);
  u32s v = randomSet(rng, 10, 20);
  Bitmap src = bitmapOf(v);
  src.RunOptimize();
  Bitmap orInto, andNot, cloneOn;
  {
    // Payloads placed so that the loader views them rather than copying.
    std::string bytes = bytesOf(src);
    // The string sits behind a pointer and is declared before the bitmap that views it, so at the
    // end of the block the bitmap is destroyed first.
    std::unique_ptr<std::string> buf;
    std::string_view data;
    Bitmap view;
    view.SetCopyOnWrite(true);
    auto viewsFirst = [&view] {
      return !view.IsEmpty() && view.highlowcontainer.containers[0]->isView();
    };
    // Tries offsets until the first container is a view; without one the rest of the test would
    // prove nothing, which the assertion after the loop guards.
    for (size_t shift = 0; shift < 8 && !viewsFirst(); ++shift) {
      buf = std::make_unique<std::string>(std::string(shift, 'x') + bytes);
      data = std::string_view(*buf).substr(shift);
      ASSERT_FALSE(view.FromBuffer(data).err);
    }
    ASSERT_TRUE(viewsFirst());
    // After FromBuffer each container is flagged for copy on write, whether viewed or copied, and
    // this flag is what makes a later change clone it first.
    for (int64_t i = 0; i < view.highlowcontainer.size(); ++i) {
      EXPECT_TRUE(view.highlowcontainer.needsCopyOnWrite(i));
    }
    // The flip writes to all keys below 256. The buffer must still equal the original bytes
    // afterwards, so no write went through a view.
    view.Flip(0, 1u << 24);
    EXPECT_EQ(data, bytes);
    // The flip replaced the loaded contents, so they are read again to have views for the
    // operations that follow.
    ASSERT_FALSE(view.FromBuffer(data).err);
    orInto.SetCopyOnWrite(true);
    // Or into an empty bitmap takes the path that copies the whole tail of the other operand, and
    // AndNot with an empty one does the same for its left side. Those are the paths on which a
    // container could be shared.
    orInto.Or(view);
    andNot = AndNot(view, Bitmap());
    cloneOn = view.Clone();
    std::vector<const Bitmap*> in = {&view};
    Bitmap fast = FastOr(in);
    EXPECT_EQ(fast.ToArray(), v);
  }
  EXPECT_EQ(orInto.ToArray(), v);
  EXPECT_EQ(andNot.ToArray(), v);
  EXPECT_EQ(cloneOn.ToArray(), v);
}

TEST(PortableFormat, ReaderErrors) {
  struct {
    const char* name;
    // Lengths are given explicitly in the table because the streams contain zero bytes, at which a
    // plain C string would end.
    std::string bytes;
    // A null text here or in buffer leaves that reader out for the case. As an example of the
    // numbers, "pairs cut" claims two containers, whose pairs would end at 8 + 2 * 4 = 16, while
    // the input has 10 bytes.
    const char* stream;  // ReadFrom's error, or null
    const char* buffer;  // FromBuffer's error, or null
  } cases[] = {
      {"short", std::string("\x3a\x30\x00\x00\x00\x00\x00", 7), nullptr,
       "buffer too small, expecting at least 8 bytes, was 7"},
      {"no cookie", std::string("\x39\x30\x00\x00\x00\x00\x00\x00", 8),
       "error in roaringArray.readFrom: did not find expected serialCookie in header",
       "error in roaringArray.readFrom: did not find expected serialCookie in header"},
      {"too many", std::string("\x3a\x30\x00\x00\x01\x00\x01\x00", 8),
       "It is logically impossible to have more than (1<<16) containers.",
       "It is logically impossible to have more than (1<<16) containers."},
      {"empty stream", "", "error in roaringArray.readFrom: could not read initial cookie: EOF",
       nullptr},
      {"flags cut", std::string("\x3b\x30\x10\x00\x01", 5),
       "error in readFrom: could not read the runContainer bit flags of length 3 bytes: "
       "unexpected EOF",
       nullptr},
      {"pairs cut", std::string("\x3a\x30\x00\x00\x02\x00\x00\x00\x01\x00", 10), nullptr,
       "malfomred bitmap, key-cardinality slice overruns buffer at 16"},
      {"runs overlap",
       std::string("\x3b\x30\x00\x00\x01\x00\x00\x0b\x00\x02\x00\x00\x00\x05\x00\x05\x00\x05\x00",
                   19),
       "error: stored runContainer had runs that were not in sorted order!! (b.iv[i-1=0].last = 5 "
       ">= encRun[i=1] = 5)",
       "error: stored runContainer had runs that were not in sorted order!! (b.iv[i-1=0].last = 5 "
       ">= encRun[i=1] = 5)"},
      {"keys repeat",
       std::string("\x3a\x30\x00\x00\x02\x00\x00\x00\x04\x00\x00\x00\x04\x00\x00\x00"
                   "\x18\x00\x00\x00\x1a\x00\x00\x00\x01\x00\x02\x00",
                   28),
       "malformed bitmap: keys not strictly ascending at container 1",
       "malformed bitmap: keys not strictly ascending at container 1"},
      {"array unsorted",
       std::string(
           "\x3a\x30\x00\x00\x01\x00\x00\x00\x00\x00\x01\x00\x10\x00\x00\x00\x02\x00\x01\x00", 20),
       "malformed bitmap: array container values not strictly ascending",
       "malformed bitmap: array container values not strictly ascending"},
      {"run count wrong",
       std::string("\x3b\x30\x00\x00\x01\x00\x00\x03\x00\x01\x00\x00\x00\x09\x00", 15),
       "malformed bitmap: run container count 4 but its runs hold 10",
       "malformed bitmap: run container count 4 but its runs hold 10"},
      {"run past chunk",
       std::string("\x3b\x30\x00\x00\x01\x00\x00\x09\x00\x01\x00\xfa\xff\x09\x00", 15),
       "malformed bitmap: run container run beyond its chunk",
       "malformed bitmap: run container run beyond its chunk"},
  };
  // Some cases break one rule by arithmetic: "run count wrong" stores 3, meaning 4 values, for a
  // run of 10; "run past chunk" starts at 0xfffa = 65530 and with length field 9 would end at
  // 65539, over the 65535 limit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stream != nullptr) {
      // The bitmap starts out holding 7, so finding it empty afterwards shows that a failed read
      // also discards the earlier contents.
      Bitmap b = bitmapOf({7});
      viewReader in(c.bytes);
      auto r = b.ReadFrom(in);
      EXPECT_EQ(r.err.Text(), c.stream);
      EXPECT_TRUE(b.IsEmpty());
    }
    if (c.buffer != nullptr) {
      Bitmap b = bitmapOf({7});
      auto r = b.FromBuffer(c.bytes);
      EXPECT_EQ(r.err.Text(), c.buffer);
      EXPECT_EQ(r.value, 0);
      EXPECT_TRUE(b.IsEmpty());
    }
  }
  Bitmap b;
  // The character $ is not in the base64 alphabet, so decoding fails before there is a stream to
  // parse.
  auto bad = b.FromBase64("AB$=");
  EXPECT_TRUE(bad.err);
  EXPECT_EQ(bad.value, 0);
}

TEST(PortableFormat, AdjacentRunsAreJoined) {
  // Runs [0, 4] and [5, 9] stored apart read back as the single run [0, 9].
  std::string s("\x3b\x30\x00\x00\x01\x00\x00\x09\x00\x02\x00\x00\x00\x04\x00\x05\x00\x04\x00", 19);
  Bitmap joined;
  joined.AddRange(0, 10);
  // Both loading paths have to join the runs, since a container with touching runs would have two
  // runs where its equal has one.
  for (bool view : {false, true}) {
    Bitmap b;
    ASSERT_FALSE(view ? b.FromBuffer(s).err : b.UnmarshalBinary(s));
    EXPECT_EQ(b.highlowcontainer.getContainerAtIndex(0).numberOfRuns(), 1);
    EXPECT_TRUE(b.Equals(joined));
  }
}

// Plants by hand a bitmap container with a single value, a state the writer rejects. ToBytes then
// hands back the error together with the bytes already produced.
TEST(PortableFormat, WriterRefusesSmallBitmapContainer) {
  Bitmap b = bitmapOf({1, 2, 3, 1 << 16});
  // The cast relies on container 1 being an array, which holds because it was given a single value
  // by a plain add.
  auto bc = static_cast<const arrayContainer&>(b.highlowcontainer.getContainerAtIndex(1))
                .toBitmapContainer();
  b.highlowcontainer.setContainerAtIndex(1, bc);
  auto r = b.ToBytes();
  EXPECT_EQ(r.err.Text(), "refusing to write bitmap container with cardinality of array container");
  // The header takes 4 + 4 bytes for cookie and count, 2 * 4 for the pairs and 2 * 4 for the
  // offsets, 24 in all; the three values of container 0 add 6.
  EXPECT_EQ(r.value.size(), 24u + 6u);  // header and the first payload
  EXPECT_EQ(r.value.size(),
            static_cast<size_t>(b.WriteTo(*std::make_unique<stringWriter>()).value));
}

// The largest container count, 65536, fits the 16-bit field because it is stored less one, as ff
// ff. The total is 10 values under key 0 plus one under each of the other 65535 keys.
TEST(PortableFormat, AllKeysInRunForm) {
  Bitmap b;
  b.AddRange(0, 10);
  for (uint32_t k = 1; k < 65536; ++k) b.Add(k << 16 | 3);
  std::string bytes = bytesOf(b);
  EXPECT_EQ(hex(bytes.substr(0, 4)), "3b 30 ff ff");
  Bitmap r;
  ASSERT_FALSE(r.FromBuffer(bytes).err);
  EXPECT_EQ(r.highlowcontainer.size(), 65536);
  EXPECT_EQ(r.GetCardinality(), 65545u);
}

// Every cut and many single-byte changes of real streams: an error or a sound bitmap, never
// a crash or a read outside the input.
TEST(PortableFormat, CorruptStreamsFailCleanly) {
  std::mt19937 rng(77);
  std::vector<std::string> streams;
  for (int i = 0; i < 4; ++i) {
    Bitmap b = bitmapOf(randomSet(rng, 6, 20));
    if (i % 2) b.RunOptimize();
    streams.push_back(bytesOf(b));
  }
  // A changed stream may still decode, as when a bit flip turns one value into another legal one.
  // The result then has to agree with itself: ordered values, a matching cardinality, and
  // containers the writer accepts.
  auto sound = [](const Bitmap& b) {
    u32s v = b.ToArray();
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_EQ(v.size(), b.GetCardinality());
    EXPECT_FALSE(b.ToBytes().err);
  };
  for (const std::string& s : streams) {
    // Tries each length below 64, where the step is 1, and then wider steps as the cut grows. The
    // full length is left out since that stream is valid.
    for (size_t cut = 0; cut < s.size(); cut += 1 + cut / 64) {
      std::string_view part(s.data(), cut);
      Bitmap a, b;
      EXPECT_TRUE(a.UnmarshalBinary(part)) << cut;
      std::string copy(part);  // an exact-size buffer, so ASan sees any overrun
      EXPECT_TRUE(b.FromBuffer(copy).err) << cut;
      EXPECT_TRUE(a.IsEmpty() && b.IsEmpty());
    }
    for (int t = 0; t < 150; ++t) {
      std::string m = s;
      // The first 50 trials hit the first 64 bytes, so that header fields are damaged often; the
      // rest fall anywhere in the stream.
      size_t at = t < 50 ? rng() % std::min<size_t>(m.size(), 64) : rng() % m.size();
      // XOR with a single set bit is certain to change the byte, so no trial runs on an unchanged
      // stream.
      m[at] = static_cast<char>(m[at] ^ (1 << (rng() % 8)));
      Bitmap a, b;
      if (!a.UnmarshalBinary(m)) sound(a);
      if (!b.FromBuffer(m).err) sound(b);
    }
  }
}

// Hands out at most `step` bytes per read.
class tricklingReader final : public io::Reader {
 public:
  // The reader does not own the data, so the bytes must outlive it. The step has to be above zero,
  // or reads would make no progress.
  tricklingReader(std::string_view data, size_t step) : data_(data), step_(step) {}
  errors::Result<size_t> Read(std::span<char> buf) override {
    // Once the data is used up this yields a count of 0 without an error.
    size_t n = std::min({buf.size(), data_.size(), step_});
    std::memcpy(buf.data(), data_.data(), n);
    data_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view data_;
  size_t step_;
};

// Containers read from a stream own their payloads through the stream's arena: they can
// be shared, outlive the bitmap that read them, and change like any owned container.
TEST(PortableFormat, ReadContainersOwnTheirPayloads) {
  std::mt19937 rng(8);
  u32s v = randomSet(rng, 12, 40);
  Bitmap src = bitmapOf(v);
  src.RunOptimize();
  ASSERT_TRUE(src.HasRunCompression());
  Bitmap shared;
  {
    std::string bytes = bytesOf(src);
    // Three bytes at a time split the 2-, 4- and 8-byte fields across reads, so the bitmap reader
    // must gather partial results itself.
    tricklingReader in(bytes, 3);
    Bitmap read;
    auto got = read.ReadFrom(in);
    ASSERT_FALSE(got.err) << got.err.Text();
    // The length stays the same, so the zeros overwrite the old bytes in place and would show
    // through any payload that still pointed there.
    bytes.assign(bytes.size(), '\0');  // the reader's bytes are no longer used
    read.SetCopyOnWrite(true);
    shared = read.Clone();
    for (const containerPtr& c : shared.highlowcontainer.containers) EXPECT_FALSE(c->isView());
    // With copy on write on, Clone shares containers: both bitmaps hold the same pointer until one
    // of them changes.
    EXPECT_EQ(shared.highlowcontainer.containers[0], read.highlowcontainer.containers[0]);
    read.Add(v[0] + 1);  // the original changes its own copy
  }
  EXPECT_EQ(shared.ToArray(), v);
  // Every kind changes in place: a value added and one removed in each container.
  std::set<uint32_t> want(v.begin(), v.end());
  for (int64_t i = 0; i < shared.highlowcontainer.size(); ++i) {
    // The key is widened to 32 bits before the shift. It is read before the removal, so hi stays
    // valid even if that empties the container.
    uint32_t hi = uint32_t{shared.highlowcontainer.getKeyAtIndex(i)} << 16;
    // The lowest value not below hi lies in this container, because a stored container holds at
    // least one value.
    uint32_t some = *want.lower_bound(hi);
    shared.Remove(some);
    want.erase(some);
    // Finds the first absent value of the chunk. Adding it under the same key before i moves on
    // keeps the number of containers unchanged, also when the removed value was the last one.
    for (uint32_t x = hi; x < hi + 65536; ++x) {
      if (want.insert(x).second) {
        shared.Add(x);
        break;
      }
    }
  }
  EXPECT_EQ(shared.ToArray(), u32s(want.begin(), want.end()));
}

// Reads gather many payloads, yet a stream cut right before a payload (or a run list) ends
// with io::ErrEOF and one cut inside with io::ErrUnexpectedEOF, as separate reads would.
TEST(PortableFormat, CutStreamsReportWhereTheyEnd) {
  // Puts different payload kinds side by side, so that cuts fall at the borders between them and
  // inside each.
  Bitmap b = bitmapOf({1, 2, 3, 1 << 16 | 5});
  b.AddRange(2 << 16, (2 << 16) + 5000);                       // a run
  for (uint32_t x = 0; x < 10000; x += 2) b.Add(3 << 16 | x);  // a bitmap
  b.Add(4 << 16 | 9);
  b.RunOptimize();
  std::string bytes = bytesOf(b);
  ASSERT_EQ(b.highlowcontainer.size(), 5);
  // The position of the offset table: cookie, one flag byte for up to eight containers, and 4
  // bytes for each key and count, 25 for n = 5.
  const size_t n = 5, offsets = 4 + 1 + 4 * n;
  std::set<size_t> starts;
  for (size_t i = 0; i < n; ++i) {
    uint32_t at;
    std::memcpy(&at, bytes.data() + offsets + 4 * i, 4);
    starts.insert(at);
    // The flag bits come from the stream itself, so the test need not know which containers
    // RunOptimize turned into runs. A run payload has a second clean border, after its 2-byte
    // count.
    if ((bytes[4] >> i) & 1) starts.insert(at + 2);  // after a run count
  }
  // Starts at the first payload, since cuts in the header are reported with other texts.
  for (size_t cut = *starts.begin(); cut < bytes.size(); ++cut) {
    Bitmap r;
    viewReader in(std::string_view(bytes).substr(0, cut));
    auto got = r.ReadFrom(in);
    EXPECT_EQ(got.err.Text(), starts.count(cut) ? "EOF" : "unexpected EOF") << cut;
    EXPECT_EQ(got.value, 0);
    EXPECT_TRUE(r.IsEmpty());
  }
}

// The order checks look at whole groups of values at once: a fault at any position of a
// long payload is found, by both readers.
TEST(PortableFormat, PayloadFaultsFoundAtEveryPosition) {
  // Builds a stream with one container under key 0. The run form packs cookie and count less one
  // into 4 bytes and adds a flag byte; the other form has a separate 4-byte count and an offset,
  // 16, which is 4 + 4 + 4 + 4.
  auto stream = [](uint16_t count, uint32_t cookie, std::string_view payload, bool runs) {
    std::string s;
    // Appends the bytes of v as they lie in memory, so the type passed decides the width written.
    // This is why the callers cast each number.
    auto put = [&s](auto v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
    if (runs) {
      put(uint16_t(cookie)), put(uint16_t(0)), s += '\x01';
    } else {
      put(cookie), put(uint32_t(1));
    }
    put(uint16_t(0)), put(uint16_t(count - 1));
    if (!runs) put(uint32_t(16));
    return s + std::string(payload);
  };
  auto check = [](const std::string& s, const std::string& want, const char* what, size_t k) {
    Bitmap a, b;
    viewReader in(s);
    EXPECT_EQ(a.ReadFrom(in).err.Text(), want) << what << " at " << k;
    EXPECT_EQ(b.FromBuffer(s).err.Text(), want) << what << " at " << k;
  };
  std::vector<uint16_t> values(77);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(40000 + 3 * i);
  for (size_t k = 1; k < values.size(); ++k) {
    // A repeated value and a smaller one must both be refused. The following value is still larger
    // than the bad one, so just one neighbouring pair is out of order, at position k.
    for (uint16_t bad : {values[k - 1], uint16_t(values[k - 1] - 1)}) {
      std::vector<uint16_t> v = values;
      v[k] = bad;
      std::string_view p(reinterpret_cast<const char*>(v.data()), 2 * v.size());
      check(stream(v.size(), 12346, p, false),
            "malformed bitmap: array container values not strictly ascending", "array", k);
    }
  }
  // Runs [10i, 10i + 4]; run k made to start on the previous run's last value.
  std::vector<interval16> runs(37);
  // Run i covers 10i + 100 to 10i + 104, five values, which is why the streams state a count of 5
  // * 37 = 185.
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = {static_cast<uint16_t>(10 * i + 100), 4};
  for (size_t k = 1; k < runs.size(); ++k) {
    std::vector<interval16> iv = runs;
    // Moving the start keeps the length, so the stated count still matches and the order check
    // alone can fail. For k = 1 the start becomes 104, the last value of run 0.
    iv[k].start = static_cast<uint16_t>(iv[k - 1].last());
    std::string p(2, '\0');
    // The run count is a 16-bit field; 37 fits its low byte, and the high byte stays zero.
    p[0] = static_cast<char>(iv.size());
    p.append(reinterpret_cast<const char*>(iv.data()), 4 * iv.size());
    check(stream(5 * iv.size(), 12347, p, true),
          fmt::format("error: stored runContainer had runs that were not in sorted order!! "
                      "(b.iv[i-1={}].last = {} >= encRun[i={}] = {})",
                      k - 1, iv[k - 1].last(), k, iv[k].start),
          "runs", k);
  }
  std::vector<interval16> iv = runs;
  // The last run would end at 65534 + 4 = 65538. The starts still rise and the count still fits,
  // so the chunk limit is the rule that is broken.
  iv.back().start = 65534;
  std::string p(2, '\0');
  p[0] = static_cast<char>(iv.size());
  p.append(reinterpret_cast<const char*>(iv.data()), 4 * iv.size());
  check(stream(5 * iv.size(), 12347, p, true),
        "malformed bitmap: run container run beyond its chunk", "last run", iv.size());
}

}  // namespace
}  // namespace rivezara::roaring
