#include "platform/gzip/writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/gzip/reader.h"
#include "platform/gzip/test_data.h"
#include "platform/io/adapters.h"
#include "platform/io/copy.h"
#include "platform/io/test_streams.h"
#include "platform/os/test_dir.h"

namespace rivezara::gzip {
namespace {

std::string Compress(std::string_view data, WriterOptions options, size_t chunk = 7777) {
  io::StringWriter out;
  Writer w(out, options);
  for (size_t i = 0; i < data.size(); i += chunk) {
    EXPECT_TRUE(w.Write(data.substr(i, chunk)).ok());
  }
  EXPECT_TRUE(w.Close().ok());
  return out.str();
}

// Inflates the first member with zlib's own gzip decoding, which checks the trailer, and
// reports whether it used up all of `gz`: one member and nothing after it.
bool IsOneMember(const std::string& gz, std::string& data) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  int rc;
  char buf[65536];
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    data.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  return whole;
}

TEST(WriterTest, OutputIsOneStandardMemberForEveryShapeOfInput) {
  struct Case {
    const char* name;
    std::string data;
    WriterOptions options;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"small", "hello, gzip\n", {}},
      {"many blocks", LogLines(3 << 20, 1), {.block_size = 64 * 1024, .threads = 4}},
      // Blocks smaller than the window: each dictionary reaches back over several blocks.
      {"tiny blocks", LogLines(300000, 2), {.block_size = 1000, .threads = 3}},
      {"incompressible", RandomBytes(700000, 3), {.threads = 2}},
      {"one thread, bound of one",
       LogLines(500000, 4),
       {.block_size = 32 * 1024, .threads = 1, .max_in_flight = 1}},
  };
  os::TestDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string gz = Compress(c.data, c.options);
    std::string path = dir / "out.gz";
    ASSERT_TRUE(os::WriteFile(path, gz, 0644).ok());
    EXPECT_EQ(Shell("gzip -t '" + path + "'"), 0);
    Result<std::string> system = SystemGunzip(path);
    ASSERT_TRUE(system.ok());
    EXPECT_TRUE(*system == c.data);

    std::string inflated;
    EXPECT_TRUE(IsOneMember(gz, inflated));
    EXPECT_TRUE(inflated == c.data);

    io::StringReader src(gz);
    Reader r(src);
    io::StringWriter back;
    ASSERT_TRUE(io::Copy(back, r).ok());
    EXPECT_TRUE(back.str() == c.data);
  }
}

TEST(WriterTest, BlocksArePrimedWithThePrecedingWindow) {
  // A random 20 KiB pattern repeated: blocks of 8 KiB compress only by reaching back into
  // earlier blocks, so without a dictionary the output would be about as large as the input.
  std::string unit = RandomBytes(20000, 5), data;
  while (data.size() < (1 << 20)) data += unit;
  std::string gz = Compress(data, {.block_size = 8192, .threads = 4});
  EXPECT_LT(gz.size(), 40000u);
  std::string inflated;
  EXPECT_TRUE(IsOneMember(gz, inflated));
  EXPECT_TRUE(inflated == data);
}

TEST(WriterTest, UnderlyingFailureSurfacesAndSticks) {
  std::string data = RandomBytes(1 << 20, 6);
  io::FailingWriter out(100000);
  Writer w(out, {.block_size = 64 * 1024, .threads = 2});
  Error first;
  for (size_t i = 0; i < data.size() && !first; i += 10000) first = w.Write(data.substr(i, 10000));
  if (!first) first = w.Close();
  EXPECT_TRUE(first.Is(io::kBroken));
  EXPECT_TRUE(w.Write("more").Is(io::kBroken));
  EXPECT_TRUE(w.Close().Is(io::kBroken));
}

TEST(WriterTest, FailureOfTheTrailerSurfacesFromClose) {
  // Room for everything but the last byte of the trailer.
  io::FailingWriter out(Compress("abc", {.threads = 1}).size() - 1);
  Writer w(out, {.threads = 1});
  ASSERT_TRUE(w.Write("abc").ok());
  EXPECT_TRUE(w.Close().Is(io::kBroken));
}

TEST(WriterTest, WriteAfterCloseFailsAndAbandonedWriterStops) {
  io::StringWriter out;
  {
    Writer w(out, {.block_size = 1024, .threads = 2});
    ASSERT_TRUE(w.Write(LogLines(100000, 7)).ok());
    // Destroyed without Close: the workers are joined and no trailer is written.
  }
  Writer w(out, {.threads = 1});
  ASSERT_TRUE(w.Close().ok());
  EXPECT_FALSE(w.Write("x").ok());
}

}  // namespace
}  // namespace rivezara::gzip
