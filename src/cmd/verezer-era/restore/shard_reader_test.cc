#include "cmd/verezer-era/restore/shard_reader.h"

#include <gtest/gtest.h>

#include "cmd/verezer-era/restore/upload_source.h"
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

// Reads the way an upload does: in pieces, stopping at `size` bytes (or `limit`, as an
// upload that the node broke off) or the first failure.
Outcome Read(ShardReader& r, int64_t size, int64_t limit = INT64_MAX) {
  Outcome o;
  std::vector<char> buf(16 * 1024);
  while (static_cast<int64_t>(o.given.size()) < std::min(size, limit)) {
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

Outcome Upload(const std::string& file, int64_t size) {
  io::StringReader in(file);
  gzip::Reader gz(in);
  ShardReader r(gz, size);
  return Read(r, size);
}

struct Case {
  const char* name;
  std::string file;
  int64_t size;
  std::string err;
};

constexpr int64_t kDamagedLength = 300'000;

// Shard files whose damage or length the reader catches, and what it says of each: `data`
// is kDamagedLength bytes.
std::vector<Case> DamagedShards(const std::string& data) {
  const std::string file = Compress(data);
  std::string flipped = file;
  flipped[flipped.size() - 6] ^= 0x55;  // inside the trailer's CRC
  const std::string small = Compress(data.substr(0, 1000));
  std::string small_flipped = small;
  small_flipped[small_flipped.size() - 8] ^= 0x01;
  const int64_t n = kDamagedLength;
  return {
      {"flipped CRC", flipped, n, "gzip: invalid checksum"},
      {"cut trailer", file.substr(0, file.size() - 3), n, "unexpected EOF"},
      {"longer than the manifest", file, n - 1,
       "uncompressed size 300000 differs from the manifest's size 299999"},
      {"much longer", file, 10, "uncompressed size 300000 differs from the manifest's size 10"},
      {"shorter than the manifest", file, n + 1,
       "uncompressed size 300000 differs from the manifest's size 300001"},
      {"far shorter", file, 5 * n,
       "uncompressed size 300000 differs from the manifest's size 1500000"},
      {"small shard, flipped CRC", small_flipped, 1000, "gzip: invalid checksum"},
  };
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
  const std::string data = gzip::LogLines(kDamagedLength, 7);
  for (const Case& c : DamagedShards(data)) {
    SCOPED_TRACE(c.name);
    Outcome o = Upload(c.file, c.size);
    EXPECT_EQ(o.err.Text(), c.err);
    const int64_t open = c.size - std::min(c.size, ShardReader::kHeldBack);
    EXPECT_LE(static_cast<int64_t>(o.given.size()), open);
    EXPECT_TRUE(data.starts_with(o.given));
  }
}

// A restore's uploads, one after another through the run's one source, give each node what
// a reader of the upload's own would: sound shards whole, damaged ones held short with the
// same reason, whatever came before, an upload broken off part-way included.
TEST(UploadSource, ShardsInARowReadAsWithReadersOfTheirOwn) {
  const std::string data = gzip::LogLines(kDamagedLength, 8);
  std::vector<Case> shards = DamagedShards(data);
  const std::string intact = Compress(data);
  const int64_t n = static_cast<int64_t>(data.size());
  shards.push_back({"intact", intact, n, ""});
  shards.push_back({"empty", Compress(""), 0, ""});
  shards.push_back({"small", Compress(data.substr(0, 12)), 12, ""});
  std::vector<size_t> order;
  for (size_t i = 0; i < shards.size(); ++i) order.push_back(i);
  for (size_t i = shards.size(); i-- > 0;) order.push_back(i);

  const auto owned = *UploadSource::New();
  UploadSource& source = *owned;
  for (size_t i : order) {
    const Case& c = shards[i];
    SCOPED_TRACE(c.name);
    const Outcome want = Upload(c.file, c.size);
    ASSERT_EQ(want.err.Text(), c.err);
    io::StringReader file(c.file);
    ShardReader& r = source.Begin(file, c.size);
    const Outcome got = Read(r, c.size);
    source.End();
    EXPECT_EQ(got.err.Text(), c.err);
    EXPECT_EQ(r.err().Text(), c.err);
    EXPECT_TRUE(got.given == want.given);

    io::StringReader broken_off(intact);
    EXPECT_TRUE(data.starts_with(Read(source.Begin(broken_off, n), n, 20'000).given));
    source.End();
  }
}

}  // namespace
}  // namespace rivezara::cmd::verezer_era::restore
