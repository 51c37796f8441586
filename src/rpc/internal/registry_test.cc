/*
 * Checks the codes, the registry and the compressed schema against values written out here instead
 * of taken from RZ_RPC_MESSAGE_CODES, so a wrong entry in that list cannot confirm itself. One
 * test runs all 256 codes through the four lookups, one pins constants, and the last unpacks the
 * descriptor and compares it with the registered file.
 */
#include "rpc/internal/registry.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>

#include "rpc/internal/messages.h"

namespace rivezara::rpc::internal {
namespace {

namespace pb = google::protobuf;

// Every request code with its message; the response, where there is one, is the next code.
const std::map<int, std::string> kRequests = {
    {1, "WriteShard"},
    {3, "ExecuteStatement"},
    {5, "CreateIterator"},
    {7, "FieldDimensions"},
    {13, "ExpandSources"},
    {15, "DownloadShardSnapshot"},
    {17, "CopyShard"},
    {19, "ShardStatus"},
    {21, "JoinCluster"},
    {23, "CreateShardSnapshot"},
    {25, "DeleteShardSnapshot"},
    {27, "CopyShardStatus"},
    {29, "RemoveShard"},
    {31, "KillCopyShard"},
    {33, "LeaveCluster"},
    {35, "ShowQueries"},
    {37, "KillQuery"},
    {39, "RestoreShard"},
    {41, "ShowMeasurements"},
    {43, "ShowTagValues"},
    {45, "MapType"},
    {47, "SyncShard"},
    {49, "DownloadShardChanges"},
    {51, "DownloadShardDigest"},
    {53, "ListShards"},
    {55, "IteratorCost"},
    {57, "ShowTagKeys"},
    {59, "AEStatus"},
    {61, "CardinalitySketches"},
    {63, "LDAPCachePurge"},
    {65, "QueueShardRepair"},
    {67, "ImportShardData"},
    {69, "CancelShardRepair"},
    {71, "LDAPCacheAddUser"},
    {72, "LDAPCacheWarm"},
    {74, "ListShardMappability"},
    {80, "StoreReadFilter"},
    {82, "StoreReadGroup"},
};

// States the ranges apart from kRequests so that each checks the other; 0, 9 to 12, 76 to 79 and
// 84 to 255 are left over.
bool Assigned(int code) {
  return (code >= 1 && code <= 8) || (code >= 13 && code <= 75) || (code >= 80 && code <= 83);
}

TEST(MessageCodes, EveryCodeMapsToItsMessage) {
  std::map<int, std::string> want;
  for (const auto& [code, stem] : kRequests) {
    want[code] = stem + "Request";
    // The code after 71 is not its response but the request of the next pair, 72.
    if (code != 71) want[code + 1] = stem + "Response";
  }
  int assigned = 0;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const uint8_t c = static_cast<uint8_t>(code);
    // Ends the test on a mismatch, before want[code] below could insert an empty name for a
    // missing code.
    ASSERT_EQ(Assigned(code), want.count(code) == 1);
    if (!Assigned(code)) {
      EXPECT_EQ(MessageName(c), "");
      EXPECT_EQ(MessageDescriptor(c), nullptr);
      EXPECT_EQ(NewMessage(c), nullptr);
      EXPECT_EQ(ResponseCode(c), 0);
      continue;
    }
    ++assigned;
    EXPECT_EQ(MessageName(c), want[code]);
    const pb::Descriptor* d = MessageDescriptor(c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->full_name(), "rpc." + want[code]);
    std::unique_ptr<pb::Message> m = NewMessage(c);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetDescriptor(), d);
    // No field is set yet, so even a type with required fields encodes to nothing.
    EXPECT_EQ(m->ByteSizeLong(), 0u);

    // Response codes are not keys of kRequests: 19 expects 20, but 20 expects 0.
    const bool has_response = kRequests.count(code) == 1 && code != 71;
    EXPECT_EQ(ResponseCode(c), has_response ? code + 1 : 0);
  }
  // 8 codes from 1 to 8, 63 from 13 to 75 and 4 from 80 to 83.
  EXPECT_EQ(assigned, 75);
}

TEST(MessageCodes, ConstantsOfTheTransport) {
  EXPECT_EQ(ShardStatusRequestMessage, 19);
  EXPECT_EQ(ShardStatusResponseMessage, 20);
  EXPECT_EQ(CreateShardSnapshotRequestMessage, 23);
  EXPECT_EQ(DownloadShardSnapshotRequestMessage, 15);
  EXPECT_EQ(RestoreShardRequestMessage, 39);
  EXPECT_EQ(RestoreShardResponseMessage, 40);
  EXPECT_EQ(LDAPCacheAddUserRequestMessage, 71);
  EXPECT_EQ(LDAPCacheWarmRequestMessage, 72);
  EXPECT_EQ(StoreReadGroupResponseMessage, 83);
}

TEST(CompressedFileDescriptor, GunzipsToTheRegisteredSchema) {
  const std::string& gz = CompressedFileDescriptor();
  ASSERT_GE(gz.size(), 2u);
  // The gzip magic bytes; without the cast, 0x8b would compare as negative where char is signed.
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);

  z_stream zs{};
  // Adding 16 to the window bits makes zlib accept a gzip wrapper only.
  ASSERT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string raw(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  zs.next_out = reinterpret_cast<Bytef*>(raw.data());
  zs.avail_out = static_cast<uInt>(raw.size());
  // Z_FINISH wants the whole output in one call, so a schema over 1 MiB fails here.
  ASSERT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts the unused zero bytes, which would not parse as fields.
  raw.resize(zs.total_out);
  inflateEnd(&zs);

  pb::FileDescriptorProto got, want;
  ASSERT_TRUE(got.ParseFromString(raw));
  const pb::FileDescriptor* file =
      pb::DescriptorPool::generated_pool()->FindFileByName(kSchemaFile);
  file->CopyTo(&want);
  // CopyTo leaves the JSON names out, and the bytes must match with them in.
  file->CopyJsonNameTo(&want);
  EXPECT_EQ(got.SerializeAsString(), want.SerializeAsString());
  EXPECT_EQ(got.name(), "data.proto");
  EXPECT_EQ(got.message_type_size(), 87);
  EXPECT_EQ(got.message_type(86).name(), "StoreReadGroupResponse");
}

}  // namespace
}  // namespace rivezara::rpc::internal
