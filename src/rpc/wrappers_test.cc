/*
 * Pins the wire format of the shard operation records by comparing encoded bytes, decoding
 * handwritten bytes and sending records through both directions. An Error tests true when
 * something failed, so ASSERT_FALSE around a decode means that it succeeded.
 */
#include "rpc/wrappers.h"

#include <gtest/gtest.h>

namespace rivezara::rpc {
namespace {

using namespace std::string_literals;

TEST(Wrappers, CodesOfTheFourOperations) {
  EXPECT_EQ(ShardStatusRequestMessage, 19);
  EXPECT_EQ(CreateShardSnapshotRequestMessage, 23);
  EXPECT_EQ(DownloadShardSnapshotRequestMessage, 15);
  EXPECT_EQ(RestoreShardRequestMessage, 39);
}

TEST(Wrappers, EncodedBytes) {
  ShardStatusRequest status;
  status.ShardID = 5;
  ShardStatusResponse empty;
  RestoreShardRequest restore;
  restore.ShardID = 1;
  restore.Size = 2;
  ShardStatusResponse before1970;
  // One nanosecond before the epoch. A negative int64 is sent as its 64-bit two's complement,
  // which takes ten varint bytes: nine of ff and then 01.
  before1970.LastModified = time::Time::FromUnixNano(-1);
  ShardStatusResponse at1970;
  at1970.LastModified = time::Time::FromUnixNano(0);
  CreateShardSnapshotResponse failed;
  failed.Err = Error::New("no");
  RestoreShardResponse ok;

  // A key byte is the field number times 8 plus the wire type, so 0x0a is field 1 with a length
  // and 0x18 is field 3 as a varint. The s suffix matters because a string built from a plain
  // literal would end at the first zero byte.
  const std::pair<const tlv::Marshaler*, std::string> cases[] = {
      {&status, "\x20\x05"s},  // field 4
      {&empty, "\x10\x00"s},   // only Size, 0
      {&restore, "\x0a\x00\x12\x00\x18\x01\x20\x02"s},
      {&before1970, "\x10\x00\x18\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s},
      {&at1970, "\x10\x00\x18\x00"s},
      {&failed, "\x0a\x02no\x12\x00\x18\x00"s},
      {&ok, ""s},
  };
  for (const auto& [w, bytes] : cases) {
    auto got = w->MarshalBinary();
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, bytes);
  }
}

TEST(Wrappers, DecodingTimesAndErrors) {
  ShardStatusResponse r;
  // The last five bytes are the varint 1000000000, a count of nanoseconds that makes exactly one
  // second.
  ASSERT_FALSE(r.UnmarshalBinary("\x0a\x00\x10\x07\x18\x80\x94\xeb\xdc\x03"s));
  ASSERT_TRUE(r.Err);  // present, though empty
  EXPECT_EQ(r.Err.Text(), "");
  EXPECT_EQ(r.Size, 7u);
  EXPECT_EQ(r.LastModified, time::Time::FromUnix(1, 0));
  EXPECT_TRUE(r.LastModified.Location().IsUTC());

  // 0 and negative times leave the field as it was.
  ShardStatusResponse fresh;
  // Size is absent here and the decode still succeeds, so this response does not require it.
  ASSERT_FALSE(fresh.UnmarshalBinary("\x18\x00"s));
  EXPECT_TRUE(fresh.LastModified.IsZero());
  ASSERT_FALSE(fresh.UnmarshalBinary("\x18\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s));
  EXPECT_TRUE(fresh.LastModified.IsZero());
  EXPECT_FALSE(fresh.Err);
}

TEST(Wrappers, RoundTrip) {
  RestoreShardRequest in;
  in.Database = "db";
  in.Policy = "rp";
  in.ShardID = 42;
  // Needs 21 bits and so a varint of three bytes, unlike the small numbers above.
  in.Size = 1 << 20;
  RestoreShardRequest out;
  ASSERT_FALSE(out.UnmarshalBinary(*in.MarshalBinary()));
  EXPECT_EQ(out.Database, "db");
  EXPECT_EQ(out.Policy, "rp");
  EXPECT_EQ(out.ShardID, 42u);
  EXPECT_EQ(out.Size, 1u << 20);

  DownloadShardSnapshotRequest d;
  d.ShardID = 3;
  d.Path = "/snap";
  DownloadShardSnapshotRequest d2;
  ASSERT_FALSE(d2.UnmarshalBinary(*d.MarshalBinary()));
  EXPECT_EQ(d2.Path, "/snap");
  EXPECT_EQ(d2.ShardID, 3u);
}

TEST(Wrappers, FailedDecodeLeavesTheRecord) {
  // The input below holds a new Database, "x", but lacks Size. Copying fields before the whole
  // message was checked would overwrite "keep".
  RestoreShardRequest r;
  r.Database = "keep";
  r.Size = 9;
  // Fields 1 to 3 without Size.
  Error err = r.UnmarshalBinary("\x0a\x01x\x12\x01y\x18\x01"s);
  EXPECT_EQ(err.Text(), "proto: required field \"Size\" not set");
  EXPECT_EQ(r.Database, "keep");
  EXPECT_EQ(r.Size, 9u);

  CreateShardSnapshotResponse c;
  c.Path = "p";
  // A lone key for field 1, with neither a length nor any text after it.
  EXPECT_TRUE(c.UnmarshalBinary("\x0a"s));  // truncated
  EXPECT_EQ(c.Path, "p");
}

}  // namespace
}  // namespace rivezara::rpc
