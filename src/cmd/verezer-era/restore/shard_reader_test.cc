#include "cmd/verezer-era/restore/shard_reader.h"

#include <gtest/gtest.h>

#include "platform/gzip/reader.h"
#include "platform/gzip/test_data.h"
#include "platform/gzip/writer.h"
#include "platform/io/adapters.h"

namespace rivezara::cmd::verezer_era::restore {
namespace {

std::string Compress(const std::string& data) {
  io::StringWriter out;
  gzip::Writer gz(out);
  EXPECT_FALSE(gz.Write(data));
  EXPECT_FALSE(gz.Close());
  return out.str();
}

struct Outcome {
  std::string given;  // what a node would have received
  errors::Error err;
};

// Reads the way an upload does: in pieces, stopping at `size` bytes or the first failure.
Outcome Upload(const std::string& file, int64_t size) {
  io::StringReader in(file);
  gzip::Reader gz(in);
  ShardReader r(gz, size);
  Outcome o;
  std::vector<char> buf(16 * 1024);
  while (static_cast<int64_t>(o.given.size()) < size) {
    errors::Result<size_t> n = r.Read(buf);
    if (!n.ok()) {
      o.err = n.error();
      EXPECT_EQ(r.err(), o.err);
      break;
    }
    if (*n == 0) break;
    o.given.append(buf.data(), *n);
  }
  return o;
}

TEST(ShardReader, IntactFileOfTheManifestsSizeGoesWhole) {
  for (size_t len : {size_t{0}, size_t{1000}, size_t{300'000}}) {
    const std::string data = gzip::LogLines(len, len);
    Outcome o = Upload(Compress(data), static_cast<int64_t>(len));
    EXPECT_FALSE(o.err) << o.err.Text();
    EXPECT_TRUE(o.given == data) << len;
  }
}

TEST(ShardReader, DamageOrWrongLengthFailsBeforeTheHeldBackBytes) {
  const size_t len = 300'000;
  const std::string data = gzip::LogLines(len, 7);
  const std::string file = Compress(data);
  std::string flipped = file;
  flipped[flipped.size() - 6] ^= 0x55;  // inside the trailer's CRC
  const std::string cut = file.substr(0, file.size() - 3);
  const std::string small = Compress(data.substr(0, 1000));
  std::string small_flipped = small;
  small_flipped[small_flipped.size() - 8] ^= 0x01;

  struct Case {
    const char* name;
    const std::string& file;
    int64_t size;
    std::string err;
  };
  const int64_t n = static_cast<int64_t>(len);
  const Case cases[] = {
      {"flipped CRC", flipped, n, "gzip: invalid checksum"},
      {"cut trailer", cut, n, "unexpected EOF"},
      {"longer than the manifest", file, n - 1,
       "uncompressed size 300000 differs from the manifest's size 299999"},
      {"much longer", file, 10, "uncompressed size 300000 differs from the manifest's size 10"},
      {"shorter than the manifest", file, n + 1,
       "uncompressed size 300000 differs from the manifest's size 300001"},
      {"far shorter", file, 5 * n,
       "uncompressed size 300000 differs from the manifest's size 1500000"},
      {"small shard, flipped CRC", small_flipped, 1000, "gzip: invalid checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Upload(c.file, c.size);
    EXPECT_EQ(o.err.Text(), c.err);
    const int64_t open = c.size - std::min(c.size, ShardReader::kHeldBack);
    EXPECT_LE(static_cast<int64_t>(o.given.size()), open);
    EXPECT_TRUE(data.starts_with(o.given));
  }
}

}  // namespace
}  // namespace rivezara::cmd::verezer_era::restore
