// Walks the generated registry and compares it with the message list below, written out
// field by field from the message tables, so that a slip in data.proto fails here.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rpc/internal/registry.h"
#include "rpc_field_options.pb.h"

namespace rivezara::rpc::internal {
namespace {

namespace pb = google::protobuf;

// One message per line, in schema order: its name, then "number name type label" for each
// field, separated by "; ". A type that is not a scalar names a message of the schema.
constexpr char kMessages[] = R"(
CopyShardRequest 1 Source string required; 2 Dest string required; 3 Database string required; 4 Policy string required; 5 ShardID uint64 required
CopyShardResponse 1 Err string optional
CopyShardStatusRequest
CopyShardStatusResponse 1 Err string optional; 2 Tasks CopyShardStatus repeated
CopyShardStatus 1 Source string required; 2 Dest string required; 3 Database string required; 4 Policy string required; 5 ShardID uint64 required; 6 TotalSize uint64 required; 7 CurrentSize uint64 required; 8 StartedAt int64 required
KillCopyShardRequest 1 Source string required; 2 Dest string required; 3 ShardID uint64 required
KillCopyShardResponse 1 Err string optional
RemoveShardRequest 1 Database string required; 2 Policy string required; 3 ShardID uint64 required
RemoveShardResponse 1 Err string optional
JoinClusterRequest 1 NodeAddr string required; 2 MetaAddrs string repeated; 3 ImportMetaData bool optional; 4 IsRejoining bool optional
JoinClusterResponse 1 NodeID uint64 optional; 2 TCPHost string optional; 3 Err string optional
LeaveClusterRequest 1 NodeAddr string required
LeaveClusterResponse 1 Err string optional
WriteShardRequest 1 ShardID uint64 required; 2 Points bytes repeated; 3 Database string optional; 4 RetentionPolicy string optional
WriteShardResponse 1 Code int32 required; 2 Message string optional
ExecuteStatementRequest 1 Statement string required; 2 Database string required
ExecuteStatementResponse 1 Code int32 required; 2 Message string optional
CreateIteratorRequest 1 ShardIDs uint64 repeated; 2 Opt bytes required; 3 User string optional; 4 SpanContext SpanContext optional
CreateIteratorResponse 1 Err string optional; 2 Type int32 required; 3 Stats IteratorStats optional
IteratorStats 1 SeriesN int64 optional; 2 PointN int64 optional
IteratorCostRequest 1 ShardIDs uint64 repeated; 2 Opt bytes required; 3 User string optional
IteratorCostResponse 1 NumShards int64 optional; 2 NumSeries int64 optional; 3 CachedValues int64 optional; 4 NumFiles int64 optional; 5 BlocksRead int64 optional; 6 BlockSize int64 optional; 30 Err string optional
FieldDimensionsRequest 1 ShardIDs uint64 repeated; 2 Sources bytes required
Field 1 Name string required; 2 Type int32 required
FieldDimensionsResponse 1 Fields string repeated; 2 Dimensions string repeated; 3 Err string optional; 4 Vars Field repeated
ExpandSourcesRequest 1 ShardIDs uint64 repeated; 2 Sources bytes required
ExpandSourcesResponse 1 Sources bytes required; 2 Err string optional
DownloadShardSnapshotRequest 1 ShardID uint64 required; 2 Path string optional
DownloadShardSnapshotResponse 2 Err string optional
ShardStatusRequest 4 ShardID uint64 required
ShardStatusResponse 1 Err string optional; 2 Size uint64 optional; 3 LastModified int64 optional
CreateShardSnapshotRequest 1 ShardID uint64 required
CreateShardSnapshotResponse 1 Err string optional; 2 Path string optional; 3 Size uint64 optional
DeleteShardSnapshotRequest 1 ShardID uint64 required; 2 Path string required
DeleteShardSnapshotResponse 1 Err string optional
QueryInfo 1 ID uint64 required; 2 Query string optional; 3 User string optional; 4 Database string optional; 5 Duration int64 optional; 6 Status int32 optional
ShowQueriesRequest
ShowQueriesResponse 1 Queries QueryInfo repeated; 2 Err string optional
KillQueryRequest 1 ID uint64 required
KillQueryResponse 1 Err string optional
RestoreShardRequest 1 Database string required; 2 Policy string required; 3 ShardID uint64 required; 4 Size uint64 required
RestoreShardResponse 1 Err string optional
ShowMeasurementsRequest 1 Database string required; 2 Condition string optional; 3 User string optional
ShowMeasurementsResponse 1 Measurements string repeated; 2 Err string optional
KeyValue 1 Key string required; 2 Value string required
TagValues 1 Measurement string required; 2 Values KeyValue repeated
ShowTagValuesRequest 1 Database string required; 2 Condition string optional; 3 User string optional; 4 ShardIDs uint64 repeated
ShowTagValuesResponse 1 Values TagValues repeated; 2 Err string optional
TagKeys 1 Measurement string required; 2 Keys string repeated
ShowTagKeysRequest 1 Database string required; 2 Condition string optional; 3 User string optional; 4 ShardIDs uint64 repeated
ShowTagKeysResponse 1 TagKeys TagKeys repeated; 2 Err string optional
MapTypeRequest 1 ShardIDs uint64 repeated; 2 Measurement string required; 3 Field string required; 4 Regex string optional; 5 SystemIterator string optional
MapTypeResponse 1 Type int32 required
SyncShardRequest 1 Source string required; 2 ShardID uint64 required
SyncShardResponse 1 Err string optional
DownloadShardChangesRequest 1 ShardID uint64 required; 2 Size uint64 required
DownloadShardChangesResponse 1 Err string optional
DownloadShardDigestRequest 1 ShardID uint64 required; 2 MinTime int64 optional; 3 MaxTime int64 optional; 4 MinKey bytes optional; 5 MaxKey bytes optional
DownloadShardDigestResponse 1 Err string optional; 2 LastModified int64 optional
ListShardsRequest 1 Database string optional; 2 Policy string optional
ListShardsResponse 1 Err string optional; 2 Shards Shard repeated
Shard 1 Database string required; 2 Policy string required; 3 ShardID uint64 required; 4 Idle bool optional; 5 LastModified int64 optional
SpanContext 1 TraceID uint64 required; 2 SpanID uint64 required
AEStatusRequest
AEStatusResponse 1 Err string optional; 2 Shards AEShardStatus repeated; 3 QueuedShards uint64 repeated
AEShardStatus 1 ID uint64 required; 2 Status int64 required
CardinalitySketchesRequest 1 Command string required; 2 Database string required
CardinalitySketchesResponse 1 Sketch bytes required; 2 TSketch bytes required; 3 Err string optional
LDAPCachePurgeRequest
LDAPCachePurgeResponse
QueueShardRepairRequest 1 ShardID uint64 required; 2 VisitedNodeIDs uint64 repeated
QueueShardRepairResponse 1 Err string optional
ImportShardDataRequest 1 Database string required; 2 RetentionPolicy string required; 3 ID uint64 required; 4 Size uint64 required
ImportShardDataResponse 1 Err string optional
CancelShardRepairRequest 1 ShardID uint64 required
CancelShardRepairResponse 1 Err string optional
LDAPCacheAddUserRequest 1 DN string required; 2 Username string optional; 3 BcryptedPassword string optional; 4 Roles string repeated; 5 IsAdmin bool optional
LDAPCacheWarmRequest
LDAPCacheWarmResponse 1 Err string optional
ShardMappabilityFilter 1 Database string required; 2 RetentionPolicy string required; 3 ShardIDs uint64 repeated
ListShardMappabilityRequest 1 Filters ShardMappabilityFilter repeated
ShardMappability 1 ID uint64 required; 2 Mappable bool required
ListShardMappabilityResponse 1 Shards ShardMappability repeated; 2 Err string optional
StoreReadFilterRequest 1 ReadFilterRequest bytes required
StoreReadFilterResponse 1 Err string optional
StoreReadGroupRequest 1 ReadGroupRequest bytes required
StoreReadGroupResponse 1 Err string optional
)";

// One expected field, all of it kept as text but the number. The type is a scalar's
// protocol-buffers name, such as "uint64", or the bare name of a message in the schema, in the
// form that TypeOf gives; the label is in the form that LabelOf gives.
struct FieldRow {
  int number;
  std::string name, type, label;
};
// One expected message. Its fields stand in the order of the list, and there are none for a
// message such as ShowQueriesRequest.
struct MessageRow {
  std::string name;
  std::vector<FieldRow> fields;
};

// Splits the list into lines and each line at whitespace, so no name or type in it may hold a
// space. "CopyShardResponse 1 Err string optional" becomes a row named CopyShardResponse with the
// one field {1, "Err", "string", "optional"}. Malformed text is not reported here: it leaves a row
// with too few or wrong fields, which the comparison with the registry then catches.
std::vector<MessageRow> ParseMessages() {
  std::vector<MessageRow> rows;
  std::istringstream in(kMessages);
  for (std::string line; std::getline(in, line);) {
    // The raw string starts with a line break, so its first line is empty; kept, it would become a
    // nameless row and shift every message by one.
    if (line.empty()) continue;
    std::istringstream ls(line);
    MessageRow row;
    ls >> row.name;
    FieldRow f;
    // Takes four words a turn. At the end of the line the number cannot be read, the stream fails
    // and the loop stops, so a field cut short is dropped and never stored half filled. A line
    // with a name alone makes no turn.
    while (ls >> f.number >> f.name >> f.type >> f.label) {
      // The separator sticks to the word before it: "required;" must become "required" to equal
      // what LabelOf returns. The last field of a line has no semicolon and stays as it is.
      if (!f.label.empty() && f.label.back() == ';') f.label.pop_back();
      // Stores a copy, so the next turn can overwrite f.
      row.fields.push_back(f);
    }
    // Reached without any field too, since an empty message still takes its place in the order.
    rows.push_back(row);
  }
  return rows;
}

// Gives a field's type as the list writes it: "uint64" for a scalar, "SpanContext" for a field
// that holds that message.
std::string TypeOf(const pb::FieldDescriptor& f) {
  if (f.type() == pb::FieldDescriptor::TYPE_MESSAGE) {
    // Only a top-level message of the field's own file gets a bare name. Anything else gets the
    // "foreign " prefix, whose space no type read from the list can contain, so a type of the same
    // name from another file or nested in a message cannot pass as the listed one.
    return f.message_type()->file() == f.file() && f.message_type()->containing_type() == nullptr
               ? f.message_type()->name()
               : "foreign " + f.message_type()->full_name();
  }
  // An enum or group field comes out as "enum" or "group", which no line of the list uses, so it
  // fails the comparison.
  return f.type_name();
}

// Gives the label as the word used in the list, ready for a plain string comparison.
std::string LabelOf(const pb::FieldDescriptor& f) {
  switch (f.label()) {
    case pb::FieldDescriptor::LABEL_REQUIRED:
      return "required";
    case pb::FieldDescriptor::LABEL_OPTIONAL:
      return "optional";
    case pb::FieldDescriptor::LABEL_REPEATED:
      return "repeated";
  }
  // Gives the function a result for a value outside the three labels; "?" equals no label in the
  // list, so such a field would fail.
  return "?";
}

// Null when the schema is not registered under kSchemaFile, so each test asserts on the result
// before using it. Generated code registers its file in this pool when it is linked into the
// program.
const pb::FileDescriptor* Schema() {
  return pb::DescriptorPool::generated_pool()->FindFileByName(kSchemaFile);
}

// Checks the file as a whole: its package and syntax, and that it declares messages and nothing
// else at the top level.
TEST(Schema, FileIsRegisteredAsProto2PackageRpc) {
  const pb::FileDescriptor* file = Schema();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "rpc");
  EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO2);
  // The 75 messages that have a code, plus 12 that occur only inside others, such as SpanContext
  // and QueryInfo.
  EXPECT_EQ(file->message_type_count(), 87);
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
  // Its one import declares the two field options.
  ASSERT_EQ(file->dependency_count(), 1);
  // The search covers only what the imported file itself declares, so an extension missing there
  // gives null.
  EXPECT_NE(file->dependency(0)->FindExtensionByName("nullable"), nullptr);
  EXPECT_NE(file->dependency(0)->FindExtensionByName("customname"), nullptr);
}

// Compares the list and the registry in both directions: the counts of messages and fields must
// agree, so something added to the schema fails just as something removed does.
TEST(Schema, EveryMessageAndFieldAsListed) {
  const pb::FileDescriptor* file = Schema();
  ASSERT_NE(file, nullptr);
  const std::vector<MessageRow> rows = ParseMessages();
  // With the next assertion this keeps indexes 0 to 86 valid in both the rows and the file,
  // whatever either holds.
  ASSERT_EQ(rows.size(), 87u);
  ASSERT_EQ(file->message_type_count(), 87);
  for (int i = 0; i < 87; ++i) {
    const pb::Descriptor* d = file->message_type(i);
    const MessageRow& row = rows[i];
    SCOPED_TRACE(row.name);
    // Position counts as well as name, because a message's index is its place in the compressed
    // descriptor. A message inserted in the middle would shift all later ones, so the test stops
    // at the first mismatch rather than report each of them.
    ASSERT_EQ(d->name(), row.name) << "at index " << i;
    EXPECT_EQ(d->full_name(), "rpc." + row.name);
    // Rules out map fields and groups too, as both declare a nested type.
    EXPECT_EQ(d->nested_type_count(), 0);
    EXPECT_EQ(d->enum_type_count(), 0);
    EXPECT_EQ(d->oneof_decl_count(), 0);
    EXPECT_EQ(d->extension_range_count(), 0);
    // Must stop the test on a mismatch, since the loop below indexes row.fields by the
    // descriptor's count.
    ASSERT_EQ(d->field_count(), static_cast<int>(row.fields.size()));
    for (int j = 0; j < d->field_count(); ++j) {
      // Fields come in the order of their declaration, not by number, so j says nothing about the
      // number.
      const pb::FieldDescriptor& f = *d->field(j);
      const FieldRow& want = row.fields[j];
      SCOPED_TRACE(want.name);
      // The number identifies the field in the encoded bytes. Numbers need not start at 1 or be
      // consecutive: ShardStatusRequest has only number 4, and IteratorCostResponse goes from 6 to
      // 30.
      EXPECT_EQ(f.number(), want.number);
      EXPECT_EQ(f.name(), want.name);
      EXPECT_EQ(TypeOf(f), want.type);
      EXPECT_EQ(LabelOf(f), want.label);
      // The default JSON name differs from the field name only where there is an underscore, and
      // no listed name has one, so this fails on an explicit JSON name that differs.
      EXPECT_EQ(f.json_name(), f.name());
      // True only for a default written in the schema; the implicit zero or empty value does not
      // count.
      EXPECT_FALSE(f.has_default_value());
      // A packed field encodes differently: unpacked, three ShardIDs are written as three tag and
      // value pairs, while packed they would share one tag and a length.
      EXPECT_FALSE(f.is_packed());
    }
  }
}

// Goes through every field of every message, so an option added anywhere else fails as surely as
// one lost from the two ids.
TEST(Schema, OnlySpanContextIdsCarryFieldOptions) {
  const pb::FileDescriptor* file = Schema();
  ASSERT_NE(file, nullptr);
  for (int i = 0; i < file->message_type_count(); ++i) {
    const pb::Descriptor* d = file->message_type(i);
    for (int j = 0; j < d->field_count(); ++j) {
      const pb::FieldDescriptor& f = *d->field(j);
      const pb::FieldOptions& o = f.options();
      // The full name includes the message, which tells apart the many fields called Err or
      // ShardID.
      SCOPED_TRACE(f.full_name());
      // Selects by the message that declares the field. The SpanContext field of
      // CreateIteratorRequest belongs to the other branch and must carry no options.
      if (d->name() == "SpanContext") {
        // An unset option may read the same as one set to false, so presence is checked before the
        // value.
        ASSERT_TRUE(o.HasExtension(rpc_field_options::nullable));
        EXPECT_FALSE(o.GetExtension(rpc_field_options::nullable));
        // The custom name repeats the declared one: TraceID carries "TraceID" and SpanID carries
        // "SpanID".
        EXPECT_EQ(o.GetExtension(rpc_field_options::customname), f.name());
      } else {
        // Zero bytes excludes every option, not just the two extensions: a standard one such as
        // deprecated adds bytes, and so does an extension kept as an unknown field.
        EXPECT_EQ(o.ByteSizeLong(), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace rivezara::rpc::internal
