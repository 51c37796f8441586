#include "platform/gzip/reader.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include <filesystem>
#include <set>

#include "platform/gzip/read_ahead.h"
#include "platform/gzip/test_data.h"
#include "platform/gzip/writer.h"
#include "platform/io/adapters.h"
#include "platform/io/copy.h"
#include "platform/io/test_streams.h"
#include "platform/os/test_dir.h"
#include "platform/sync/thread_testing.h"

namespace rivezara::gzip {
namespace {

Result<std::string> Gunzip(io::Reader& src, size_t read_size = 50000) {
  Reader r(src);
  std::string out(read_size, '\0'), all;
  for (;;) {
    RZ_ASSIGN_OR_RETURN(size_t n, r.Read(out));
    if (n == 0) return all;
    all.append(out, 0, n);
  }
}

Result<std::string> Gunzip(const std::string& gz) {
  io::StringReader src(gz);
  return Gunzip(src);
}

std::string OurGzip(std::string_view data) {
  io::StringWriter out;
  Writer w(out, {.block_size = 16384, .threads = 2});
  EXPECT_TRUE(w.Write(data).ok());
  EXPECT_TRUE(w.Close().ok());
  return out.str();
}

// A member with every optional header field, built by hand around zlib's raw deflate.
std::string MemberWithAllHeaderFields(const std::string& data) {
  std::string h = {'\x1f', '\x8b', 8, 2 | 4 | 8 | 16, 0, 0, 0, 0, 0, 3};
  h += std::string("\x03\x00xyz", 5);   // extra field of 3 bytes
  h += std::string("name.tar\0", 9);    // file name
  h += std::string("a comment\0", 10);  // comment
  uint32_t hcrc = crc32(0, reinterpret_cast<const Bytef*>(h.data()), h.size());
  h += static_cast<char>(hcrc & 0xff);
  h += static_cast<char>((hcrc >> 8) & 0xff);
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string body(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = data.size();
  zs.next_out = reinterpret_cast<Bytef*>(body.data());
  zs.avail_out = body.size();
  deflate(&zs, Z_FINISH);
  body.resize(zs.total_out);
  deflateEnd(&zs);
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
  std::string trailer(8, '\0');
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<char>(crc >> (8 * i));
    trailer[4 + i] = static_cast<char>(data.size() >> (8 * i));
  }
  return h + body + trailer;
}

TEST(ReaderTest, ReadsWhatTheSystemGzipWrites) {
  os::TestDir dir;
  std::string a = LogLines(400000, 11), b = RandomBytes(5000, 12);
  ASSERT_TRUE(os::WriteFile(dir / "a", a, 0644).ok());
  ASSERT_TRUE(os::WriteFile(dir / "b", b, 0644).ok());
  // The file name goes into the header; two members are concatenated.
  ASSERT_EQ(Shell("cd '" + dir.path() + "' && gzip -k a b && cat a.gz b.gz > ab.gz"), 0);
  Result<std::string> gz = os::ReadFile(dir / "ab.gz");
  ASSERT_TRUE(gz.ok());
  Result<std::string> got = Gunzip(*gz);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_TRUE(*got == a + b);
}

TEST(ReaderTest, SkipsEveryOptionalHeaderFieldAndChecksTheHeaderCRC) {
  std::string m = MemberWithAllHeaderFields("payload");
  EXPECT_EQ(*Gunzip(m), "payload");
  std::string bad = m;
  bad[30] ^= 1;  // inside the comment, covered by the header CRC
  EXPECT_EQ(Gunzip(bad).error(), ErrHeader);
}

TEST(ReaderTest, ByteAtATime) {
  std::string data = LogLines(100000, 13);
  std::string gz = OurGzip(data) + MemberWithAllHeaderFields("tail");
  io::ChunkReader src(gz, 1);
  Result<std::string> got = Gunzip(src, 1);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_TRUE(*got == data + "tail");
}

TEST(ReaderTest, RejectsDamagedInput) {
  std::string data = LogLines(200000, 14);
  std::string gz = OurGzip(data);
  size_t n = gz.size();
  auto flip = [&](size_t at) {
    std::string s = gz;
    s[at] ^= 0x55;
    return s;
  };
  struct Case {
    const char* name;
    std::string input;
    Error want;
    const char* text;
  };
  const Case cases[] = {
      {"wrong CRC", flip(n - 6), ErrChecksum, "gzip: invalid checksum"},
      {"wrong length", flip(n - 2), ErrChecksum, "gzip: invalid checksum"},
      {"cut in the header", gz.substr(0, 5), io::ErrUnexpectedEOF, "unexpected EOF"},
      {"cut in the data", gz.substr(0, n / 2), io::ErrUnexpectedEOF, "unexpected EOF"},
      {"cut in the trailer", gz.substr(0, n - 3), io::ErrUnexpectedEOF, "unexpected EOF"},
      {"not gzip", "plain text, not compressed", ErrHeader, "gzip: invalid header"},
      {"garbage after a member", gz + "junk", ErrHeader, "gzip: invalid header"},
      {"no member at all", "", io::ErrEOF, "EOF"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = Gunzip(c.input);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error(), c.want) << c.name;
    EXPECT_EQ(got.error().Text(), c.text) << c.name;
  }
  // Damage inside the deflate data is caught by the decoder or, failing that, the CRC.
  Result<std::string> corrupt = Gunzip(flip(n / 3));
  ASSERT_FALSE(corrupt.ok());
  EXPECT_TRUE(corrupt.error().Is(ErrCorrupt) || corrupt.error() == ErrChecksum)
      << corrupt.error().Text();
}

// However reads are cut, every byte that decodes before damage or a cut is given before the
// failure, by both readers.
TEST(ReaderTest, GivesEveryByteDecodedBeforeAFailure) {
  // A member cut after six deflate bytes that decode to 250 bytes.
  const std::string cut("\x1f\x8b\x08\x00\xff\x35\x42\x11\x05\x00\xfa\xc2\xc2\x35\x42\x11", 16);
  // A stored block of "hello world", then a block of the reserved type.
  const std::string damaged = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) +
                              std::string("\x00\x0b\x00\xf4\xff", 5) + "hello world" + "\x07";
  struct Case {
    const char* name;
    std::string input;
    size_t decoded;
    Error want;
  };
  const Case cases[] = {
      {"cut", cut, 250, io::ErrUnexpectedEOF},
      {"damaged", damaged, 11, ErrCorrupt},
  };
  for (const Case& c : cases) {
    for (size_t read_size : {1, 7, 62, 1000}) {
      SCOPED_TRACE(std::string(c.name) + " read size " + std::to_string(read_size));
      io::StringReader src(c.input);
      Reader r(src);
      std::string buf(read_size, '\0');
      size_t total = 0;
      Result<size_t> n = size_t{0};
      while ((n = r.Read(buf)).ok() && *n > 0) total += *n;
      EXPECT_EQ(total, c.decoded);
      EXPECT_TRUE(!n.ok() && n.error().Is(c.want)) << (n.ok() ? "no failure" : n.error().Text());
      EXPECT_TRUE(r.Read(buf).error().Is(c.want));

      io::StringReader ahead_src(c.input);
      auto ahead = *ReadAheadReader::New(ahead_src, read_size, 2);
      io::StringWriter out;
      EXPECT_TRUE(io::Copy(out, *ahead).error().Is(c.want));
      EXPECT_EQ(out.str().size(), c.decoded);
    }
  }
}

// Buffers past 32 bits of length: the counts are those of the bytes really written.
TEST(ReaderTest, ReadBuffersOfFourGibibytesAndMore) {
  const size_t size = (size_t{5} << 30) + 3;
  void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) GTEST_SKIP() << "no address space for a 5 GiB buffer";
  const std::string data = LogLines(300'000, 11);
  const std::string gz = OurGzip(data);
  io::StringReader src(gz);
  Reader r(src);
  std::span<char> huge(static_cast<char*>(mem), size);
  std::string all;
  for (;;) {
    Result<size_t> n = r.Read(huge);
    ASSERT_TRUE(n.ok()) << n.error().Text();
    if (*n == 0) break;
    ASSERT_LE(*n, data.size() - all.size());
    all.append(huge.data(), *n);
  }
  ::munmap(mem, size);
  EXPECT_TRUE(all == data);
}

TEST(ReaderTest, FailuresStickAndCloseEndsReading) {
  std::string gz = OurGzip(LogLines(10000, 15));
  io::StringReader src(std::string_view(gz).substr(0, gz.size() - 1));
  Reader r(src);
  io::StringWriter sink;
  EXPECT_TRUE(io::Copy(sink, r).error().Is(io::ErrUnexpectedEOF));
  char buf[10];
  EXPECT_TRUE(r.Read(buf).error().Is(io::ErrUnexpectedEOF));

  io::StringReader src2(gz);
  Reader r2(src2);
  ASSERT_TRUE(r2.Read(buf).ok());
  EXPECT_TRUE(r2.Close().ok());
  EXPECT_FALSE(r2.Read(buf).ok());
}

TEST(ReaderTest, ReadFailureOfTheSourceSurfaces) {
  std::string gz = OurGzip(LogLines(50000, 16));
  io::ChunkReader src(gz.substr(0, 100), 10, io::kBroken);
  Reader r(src);
  io::StringWriter sink;
  EXPECT_TRUE(io::Copy(sink, r).error().Is(io::kBroken));
}

TEST(ReadAheadReaderTest, DeliversTheStreamAndItsEnd) {
  std::string data = LogLines(2 << 20, 17) + RandomBytes(100000, 18);
  std::string gz = OurGzip(data) + MemberWithAllHeaderFields("tail");
  io::ChunkReader src(gz, 4096);
  const auto r_owned = *ReadAheadReader::New(src, 10000, 3);
  ReadAheadReader& r = *r_owned;
  io::StringWriter out;
  ASSERT_TRUE(io::CopyN(out, r, static_cast<int64_t>(data.size()) + 4).ok());
  EXPECT_TRUE(out.str() == data + "tail");
  char buf[8];
  EXPECT_EQ(*r.Read(buf), 0u);
  EXPECT_EQ(*r.Read(buf), 0u);
  EXPECT_TRUE(r.Close().ok());
  EXPECT_FALSE(r.Read(buf).ok());
}

TEST(ReadAheadReaderTest, FailureArrivesAfterTheBytesBeforeIt) {
  std::string data = LogLines(300000, 19);
  std::string gz = OurGzip(data);
  gz[gz.size() - 6] ^= 1;  // the CRC
  io::StringReader src(gz);
  const auto r_owned = *ReadAheadReader::New(src, 4096, 2);
  ReadAheadReader& r = *r_owned;
  io::StringWriter out;
  EXPECT_EQ(io::Copy(out, r).error(), ErrChecksum);
  EXPECT_TRUE(out.str() == data);
  char buf[8];
  EXPECT_EQ(r.Read(buf).error(), ErrChecksum);
}

TEST(ReadAheadReaderTest, CloseStopsAThreadThatIsAhead) {
  std::string gz = OurGzip(LogLines(1 << 20, 20));
  io::StringReader src(gz);
  const auto r_owned = *ReadAheadReader::New(src, 1024, 2);
  ReadAheadReader& r = *r_owned;
  char buf[100];
  ASSERT_TRUE(r.Read(buf).ok());
  // The thread has filled every chunk and waits for room; Close must not hang.
  EXPECT_TRUE(r.Close().ok());
}

// What a reader gives of one stream: its bytes, then how it ended.
struct Drained {
  std::string bytes;
  std::string end;  // "" for a clean end, else the failure's text
  bool operator==(const Drained&) const = default;
};

// Reads `r` to its end or failure, or until `limit` bytes have come.
Drained Drain(io::Reader& r, size_t limit = std::string::npos) {
  Drained d;
  char buf[3000];
  while (d.bytes.size() < limit) {
    Result<size_t> n = r.Read(buf);
    if (!n.ok()) {
      d.end = n.error().Text();
      break;
    }
    if (*n == 0) break;
    d.bytes.append(buf, *n);
  }
  return d;
}

// Streams read one after another through one reader give what a reader of its own gives
// each: nothing of one stream's bytes, end or failure reaches the next, also after a
// stream left half-read with the thread ahead of it.
TEST(ReadAheadReaderTest, StreamsInARowGiveWhatFreshReadersGive) {
  const std::string long_data = LogLines(300000, 21);
  const std::string gz = OurGzip(long_data);
  std::string flipped = gz;
  flipped[gz.size() - 6] ^= 1;
  const std::string damaged = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) +
                              std::string("\x00\x0b\x00\xf4\xff", 5) + "hello world" + "\x07";
  const std::string streams[] = {
      gz,      OurGzip("x") + MemberWithAllHeaderFields("tail") + OurGzip(LogLines(20000, 22)),
      flipped, gz.substr(0, gz.size() / 2),
      damaged, "plain text, not compressed",
      "",      OurGzip("small"),
  };
  std::vector<Drained> want;
  for (const std::string& s : streams) {
    io::StringReader in(s);
    Reader fresh(in);
    want.push_back(Drain(fresh));
  }
  ASSERT_EQ(want[0].bytes, long_data);

  // Every stream in turn, each followed by one abandoned part-way, forwards and backwards.
  std::vector<size_t> order;
  for (size_t i = 0; i < std::size(streams); ++i) order.push_back(i);
  for (size_t i = std::size(streams); i-- > 0;) order.push_back(i);

  Reader plain;
  const auto ahead_owned = *ReadAheadReader::New(4096, 3);
  ReadAheadReader& ahead = *ahead_owned;
  // Inputs live through the whole run, as the reader may read one until the next Start.
  std::vector<std::unique_ptr<io::ChunkReader>> inputs;
  auto input = [&](const std::string& s) -> io::Reader& {
    inputs.push_back(std::make_unique<io::ChunkReader>(s, 1000));
    return *inputs.back();
  };
  auto read_part = [&](io::Reader& r) {
    const Drained part = Drain(r, 5000);
    EXPECT_TRUE(part.end.empty() && part.bytes.size() >= 5000 && long_data.starts_with(part.bytes));
  };
  for (size_t i : order) {
    SCOPED_TRACE("stream " + std::to_string(i));
    plain.Reset(input(streams[i]));
    EXPECT_TRUE(Drain(plain) == want[i]);
    ahead.Start(input(streams[i]));
    EXPECT_TRUE(Drain(ahead) == want[i]);

    plain.Reset(input(gz));
    read_part(plain);
    ahead.Start(input(gz));
    read_part(ahead);
  }
  // The read-ahead reader's stream also ends without a next one, and again at once.
  ahead.Start(input(gz));
  ahead.End();
  ahead.Start(input(streams[1]));
  EXPECT_TRUE(Drain(ahead) == want[1]);
  EXPECT_FALSE(ahead.Close());
}

// The thread ids of the process: one reader's thread serves every stream it is given.
std::set<std::string> Threads() {
  std::set<std::string> ids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(e.path().filename());
  return ids;
}

TEST(ReadAheadReaderTest, OneThreadServesEveryStream) {
  const std::string gz = OurGzip(LogLines(100000, 23));
  const auto r_owned = *ReadAheadReader::New(4096, 2);
  ReadAheadReader& r = *r_owned;
  const std::set<std::string> threads = Threads();
  char buf[100];
  EXPECT_EQ(r.Read(buf).error().Text(), "gzip: read after close");
  for (int i = 0; i < 200; ++i) {
    io::StringReader in(gz);
    r.Start(in);
    ASSERT_TRUE(r.Read(buf).ok());
    ASSERT_EQ(Threads(), threads) << "stream " << i;
    if (i % 2 == 0) Drain(r);
    r.End();
    ASSERT_EQ(r.Read(buf).error().Text(), "gzip: read after close");
  }
  EXPECT_FALSE(r.Close());
  // A closed reader begins no stream.
  io::StringReader in(gz);
  r.Start(in);
  EXPECT_EQ(r.Read(buf).error().Text(), "gzip: read after close");
  EXPECT_EQ(in.Remaining(), gz.size());
}

TEST(ReadAheadReaderTest, ThreadThatCannotStartGivesNoReader) {
  const std::string gz = OurGzip("abc");
  io::StringReader in(gz);
  sync::testing::FailThreadStarts failing;
  for (const Error& err : {ReadAheadReader::New(in).error(), ReadAheadReader::New().error()}) {
    EXPECT_EQ(err.Text(), "start decompressing thread: Resource temporarily unavailable");
  }
  EXPECT_EQ(in.Remaining(), gz.size());
}

}  // namespace
}  // namespace rivezara::gzip
