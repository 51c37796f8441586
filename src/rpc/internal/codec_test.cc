/*
 * Pins the wire format of the RPC messages, the error texts of Marshal and Unmarshal, and the
 * zero-id rule for span contexts. Most tests are tables: a row names a message type, New or Build
 * makes it through reflection, the codec runs, and the bytes are compared as hex. Build parses
 * text format and tolerates missing required fields, so that incomplete messages reach Marshal.
 * Expected hex may hold blanks for grouping, which is why it goes through Canon before it is
 * compared with the output of Hex.
 */
#include "rpc/internal/codec.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data.pb.h"
#include "rpc/internal/span_context.h"

namespace rivezara::rpc::internal {
namespace {

namespace pb = google::protobuf;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up give an index of 0 to 15: 0xff gives
  // 15 and 15, written "ff". A negative char would index outside the digits.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Hex digits to bytes; blanks between the digits group them for the reader.
std::string Unhex(std::string_view hex) {
  // Blanks go first, so the pairs are formed from digits alone and a blank may stand anywhere.
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  std::string out;
  // Two digits make one byte; the bound i + 1 leaves out a last digit without a partner.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

// `hex` without its blanks, as Hex writes it.
std::string Canon(std::string_view hex) { return Hex(Unhex(hex)); }

// An empty message of the named type ("ShardStatusRequest").
std::unique_ptr<pb::Message> New(const std::string& name) {
  // The tables give bare names, and the package is added here: "Shard" is looked up as
  // "rpc.Shard". An unknown name gives null, which Build passes on.
  const pb::Descriptor* d =
      pb::DescriptorPool::generated_pool()->FindMessageTypeByName("rpc." + name);
  if (d == nullptr) return nullptr;
  return std::unique_ptr<pb::Message>(
      pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// A message of the named type holding the fields of `text` (text format, may be incomplete).
std::unique_ptr<pb::Message> Build(const std::string& name, const std::string& text) {
  std::unique_ptr<pb::Message> m = New(name);
  if (m == nullptr) return nullptr;
  pb::TextFormat::Parser parser;
  // Without this the parser rejects a text that lacks a required field, and the failure would come
  // from Build instead of from Marshal.
  parser.AllowPartialMessage(true);
  if (!parser.ParseFromString(text, m.get())) return nullptr;
  return m;
}

// One message in both forms: its type without the package, its fields in text format, and its
// exact encoding in hex.
struct Golden {
  const char* message;
  const char* text;
  const char* hex;
};

// One or more messages of every family, chosen where the layout is easy to get wrong: field
// numbers off the usual pattern, present zero values, negative varints, unpacked lists.
const Golden kGolden[] = {
    // Copy, removal and membership.
    {"CopyShardStatus",
     R"(Source: "" Dest: "" Database: "" Policy: "" ShardID: 0 TotalSize: 0 CurrentSize: 0
        StartedAt: 0)",
     "0a00 1200 1a00 2200 2800 3000 3800 4000"},
    {"JoinClusterRequest", R"(NodeAddr: "a" ImportMetaData: false)", "0a01611800"},
    {"JoinClusterResponse", R"(NodeID: 3 Err: "e")", "08031a0165"},
    // Writes and statements.
    {"WriteShardRequest", R"(ShardID: 1 Points: "a" Points: "" Points: "bc")",
     "0801120161120012026263"},
    {"WriteShardResponse", "Code: -1", "08ffffffffffffffffff01"},
    // Query planning.
    {"IteratorCostResponse", R"(Err: "x")", "f2010178"},
    {"CreateIteratorRequest", R"(ShardIDs: 1 ShardIDs: 2 Opt: "")", "080108021200"},
    {"FieldDimensionsResponse", R"(Fields: "f" Err: "x" Vars { Name: "v" Type: 3 })",
     "0a0166 1a0178 2205 0a0176 1003"},
    // Snapshots, status and restore.
    {"ShardStatusRequest", "ShardID: 5", "2005"},
    {"DownloadShardSnapshotResponse", R"(Err: "x")", "120178"},
    {"CreateShardSnapshotResponse", "Size: 0", "1800"},
    {"RestoreShardRequest", R"(Database: "d" Policy: "p" ShardID: 2 Size: 0)",
     "0a0164 120170 1802 2000"},
    // Query management.
    {"ShowQueriesResponse", "Queries { ID: 7 }", "0a020807"},
    {"KillQueryRequest", "ID: 0", "0800"},
    // Schema queries.
    {"ShowTagValuesRequest", R"(Database: "d" ShardIDs: 1 ShardIDs: 2)", "0a016420012002"},
    {"MapTypeRequest", R"(ShardIDs: 1 ShardIDs: 2 Measurement: "m" Field: "f")",
     "0801080212016d1a0166"},
    {"TagValues", R"(Measurement: "m")", "0a016d"},
    // Shard synchronisation.
    {"DownloadShardChangesRequest", "ShardID: 7 Size: 0", "08071000"},
    {"Shard", R"(Database: "d" Policy: "p" ShardID: 1 Idle: false LastModified: -2)",
     "0a0164 120170 1801 2000 28feffffffffffffffff01"},
    // Anti-entropy, repair and import.
    {"AEStatusResponse", "QueuedShards: 3 QueuedShards: 9", "18031809"},
    {"AEShardStatus", "ID: 1 Status: -1", "080110ffffffffffffffffff01"},
    {"ImportShardDataRequest", R"(Database: "d" RetentionPolicy: "r" ID: 4 Size: 0)",
     "0a0164 120172 1804 2000"},
    // LDAP cache.
    {"LDAPCacheAddUserRequest", R"(DN: "u" Roles: "a" Roles: "b")", "0a0175220161220162"},
    // Trace context and storage reads.
    {"SpanContext", "TraceID: 1 SpanID: 2", "08011002"},
    {"StoreReadFilterRequest", R"(ReadFilterRequest: "\001\002\003")", "0a03010203"},
    // Sketches and mappability.
    {"ShardMappability", "ID: 4 Mappable: false", "08041000"},
    {"CardinalitySketchesResponse", R"(Sketch: "" TSketch: "" Err: "e")", "0a0012001a0165"},
    {"ShardMappabilityFilter", R"(Database: "d" RetentionPolicy: "r" ShardIDs: 5 ShardIDs: 6)",
     "0a016412017218051806"},
};

// Each row is encoded and decoded. A tag is the field number times 8 plus the wire kind, so
// ShardID 5 in field 4 is 20 05. A field number above 15 needs a two-byte tag: field 30 with kind
// 2 is 242, written f2 01. A negative integer is extended to 64 bits and takes ten bytes, as Code
// -1 shows.
TEST(Codec, GoldenBytesBothWays) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.message);
    std::unique_ptr<pb::Message> m = Build(g.message, g.text);
    ASSERT_NE(m, nullptr);
    auto encoded = Marshal(*m);
    ASSERT_TRUE(encoded.ok()) << encoded.error().Text();
    EXPECT_EQ(Hex(*encoded), Canon(g.hex));

    std::unique_ptr<pb::Message> back = New(g.message);
    ASSERT_TRUE(Unmarshal(Unhex(g.hex), *back).ok());
    // The text form prints a present zero, such as "Size: 0", and omits an absent field, so this
    // also catches a zero that lost its presence in decoding.
    EXPECT_EQ(Text(*back), Text(*m));
  }
}

// With nothing set these types have no bytes to write, and empty input is complete for them. A
// type with a required field fails on the same input, as the decoding table further down shows for
// MapTypeResponse.
TEST(Codec, FieldlessMessagesAreZeroBytes) {
  for (const char* name :
       {"CopyShardStatusRequest", "ShowQueriesRequest", "AEStatusRequest", "LDAPCachePurgeRequest",
        "LDAPCachePurgeResponse", "LDAPCacheWarmRequest", "CopyShardStatusResponse",
        "ListShardsRequest", "ListShardMappabilityRequest", "StoreReadGroupResponse"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<pb::Message> m = New(name);
    ASSERT_NE(m, nullptr);
    auto encoded = Marshal(*m);
    ASSERT_TRUE(encoded.ok()) << encoded.error().Text();
    EXPECT_EQ(*encoded, "");
    EXPECT_TRUE(Unmarshal("", *m).ok());
  }
}

// Input that decodes, and the possibly different bytes that Marshal then writes for it.
struct Reencoding {
  const char* message;
  const char* in;
  const char* out;
};

TEST(Codec, DecodingAcceptsOtherFormsAndReencodesCanonically) {
  // In the first row, 1a 02 03 09 is field 3 as one block of two bytes, the values 3 and 9. It
  // comes back as 18 03 18 09, with a tag before each value.
  const Reencoding cases[] = {
      // Packed lists are accepted and written back unpacked.
      {"AEStatusResponse", "1a020309", "18031809"},
      {"ShowTagValuesRequest", "0a0164 2202 0102", "0a016420012002"},
      {"ShardMappabilityFilter", "0a0164120172 1a020506", "0a016412017218051806"},
      // A later occurrence of a singular field replaces the earlier one.
      {"ShardStatusRequest", "20012007", "2007"},
      // Unknown fields are kept in arrival order and written after the known ones.
      {"ShardStatusRequest", "2805 2005 0a0178", "2005 2805 0a0178"},
      {"CopyShardStatusResponse", "12 12 0a00 1200 1a00 2200 2800 3000 3800 4000 4801",
       "12 12 0a00 1200 1a00 2200 2800 3000 3800 4000 4801"},
  };
  for (const Reencoding& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " " + c.in);
    std::unique_ptr<pb::Message> m = New(c.message);
    ASSERT_TRUE(Unmarshal(Unhex(c.in), *m).ok());
    auto encoded = Marshal(*m);
    ASSERT_TRUE(encoded.ok()) << encoded.error().Text();
    EXPECT_EQ(Hex(*encoded), Canon(c.out));
  }
}

TEST(Codec, UnknownFieldsGoWithDiscardAndReset) {
  // A task with an unknown field 9 inside a response with an unknown field 5.
  const std::string in = Unhex("0a0178 12 12 0a00 1200 1a00 2200 2800 3000 3800 4000 4801 2803");
  ::rpc::CopyShardStatusResponse m;
  ASSERT_TRUE(Unmarshal(in, m).ok());
  // The known fields already stand in front of the unknown ones at both levels, so re-encoding
  // gives back the input byte for byte.
  EXPECT_EQ(Hex(*Marshal(m)), Hex(in));

  ::rpc::CopyShardStatusResponse discarded = m;
  // Discarding reaches into nested messages: the task loses 48 01 and its length drops from 0x12
  // (18) to 0x10 (16), while the outer message loses 28 03.
  discarded.DiscardUnknownFields();
  EXPECT_EQ(Hex(*Marshal(discarded)),
            Canon("0a0178 12 10 0a00 1200 1a00 2200 2800 3000 3800 4000"));

  // Clear drops the unknown field as well; otherwise 28 03 would still be written.
  m.Clear();
  EXPECT_EQ(*Marshal(m), "");
}

TEST(Codec, DecodeResetsTheRecordFirst) {
  ::rpc::ShardStatusResponse m;
  // Both values are set beforehand and are absent from the input, which holds only the
  // modification time. Merging the input into the record would leave them in place.
  m.set_err("old");
  m.set_size(9);
  ASSERT_TRUE(Unmarshal(Unhex("1805"), m).ok());
  EXPECT_FALSE(m.has_err());
  EXPECT_FALSE(m.has_size());
  EXPECT_EQ(m.lastmodified(), 5);
}

// The full text that Marshal and Unmarshal share for a missing field, built from the leaf name
// alone.
std::string RequiredNotSet(const char* field) {
  return std::string("proto: required field \"") + field + "\" not set";
}

struct Incomplete {
  const char* message;
  const char* fields;   // hex bytes when decoding, text format when encoding
  const char* missing;  // the field the error names
};

// Decoding does not fill in span ids as encoding does. In the last row Opt is present but empty
// and the context holds only TraceID 1, so SpanID is reported. For a nested record the error gives
// the field's own name without the path to it.
TEST(Codec, DecodingWithoutARequiredFieldNamesIt) {
  const Incomplete cases[] = {
      {"WriteShardResponse", "12016d", "Code"},
      {"ExecuteStatementResponse", "", "Code"},
      {"CreateIteratorRequest", "08010802", "Opt"},
      {"ExpandSourcesResponse", "120178", "Sources"},
      {"SpanContext", "0805", "SpanID"},
      {"MapTypeResponse", "", "Type"},
      // Missing inside a nested record.
      {"CopyShardStatusResponse", "12 0e 0a00 1200 1a00 2200 2800 3000 3800", "StartedAt"},
      {"ShowQueriesResponse", "0a021200", "ID"},
      {"CreateIteratorRequest", "1200 2202 0801", "SpanID"},
  };
  for (const Incomplete& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " " + c.fields);
    std::unique_ptr<pb::Message> m = New(c.message);
    EXPECT_EQ(Unmarshal(Unhex(c.fields), *m).Text(), RequiredNotSet(c.missing));
  }
}

// The codec reports the first entry of the runtime's list of missing fields, so one name comes
// back however many are absent. In the last row the field is missing from a record inside the
// list, and again only its leaf name appears.
TEST(Codec, EncodingWithoutARequiredFieldNamesTheFirst) {
  const Incomplete cases[] = {
      {"KillQueryRequest", "", "ID"},
      {"CreateIteratorRequest", "ShardIDs: 1", "Opt"},
      {"CardinalitySketchesResponse", R"(Err: "e")", "Sketch"},
      {"RestoreShardRequest", R"(Database: "d" ShardID: 1)", "Policy"},
      {"LDAPCacheAddUserRequest", R"(Username: "u")", "DN"},
      {"StoreReadGroupRequest", "", "ReadGroupRequest"},
      {"ListShardsResponse", R"(Shards { Database: "d" Policy: "p" })", "ShardID"},
  };
  for (const Incomplete& c : cases) {
    SCOPED_TRACE(c.message);
    std::unique_ptr<pb::Message> m = Build(c.message, c.fields);
    ASSERT_NE(m, nullptr);
    auto encoded = Marshal(*m);
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error().Text(), RequiredNotSet(c.missing));
  }
}

TEST(Codec, MalformedInputFails) {
  const struct {
    const char* message;
    const char* hex;
  } cases[] = {
      {"ShardStatusRequest", "20"},     // truncated varint
      {"ShardStatusRequest", "2080"},   // varint without its last byte
      {"CopyShardResponse", "0a0561"},  // length beyond the input
      {"CopyShardResponse", "0f00"},    // wire kind 7
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    std::unique_ptr<pb::Message> m = New(c.message);
    errors::Error err = Unmarshal(Unhex(c.hex), *m);
    // The text is the same for every kind of damage and carries the full type name, package
    // included. Malformed input is reported before required fields are looked at.
    EXPECT_EQ(err.Text(),
              std::string("proto: cannot decode rpc.") + c.message + ": malformed input");
  }
}

TEST(Codec, TextFormIsOneLine) {
  std::unique_ptr<pb::Message> m =
      Build("CreateIteratorResponse", R"(Err: "x" Type: 2 Stats { SeriesN: 1 })");
  ASSERT_NE(m, nullptr);
  // The output equals the text that Build parsed: fields that are not set leave no trace, and a
  // nested message stands in braces.
  EXPECT_EQ(Text(*m), R"(Err: "x" Type: 2 Stats { SeriesN: 1 })");
  ::rpc::ShardStatusResponse s;
  s.set_size(3);
  EXPECT_EQ(Text(s), "Size: 3");
}

TEST(SpanContext, NewAndResetRecordsWriteBothIds) {
  ::rpc::SpanContext sc;
  // After a reset both ids are written as present zeros: 08 00 for TraceID and 10 00 for SpanID.
  ResetSpanContext(sc);
  EXPECT_EQ(Hex(*Marshal(sc)), "08001000");

  sc.set_traceid(1);
  sc.set_spanid(2);
  // Resetting a used record must drop the ids 1 and 2 and give the same bytes as a new one.
  ResetSpanContext(sc);
  EXPECT_EQ(Hex(*Marshal(sc)), "08001000");

  ::rpc::SpanContext back;
  // Decoding requires both ids to be present, and a written zero meets that.
  ASSERT_TRUE(Unmarshal(Unhex("08001000"), back).ok());
  EXPECT_EQ(back.traceid(), 0u);
  EXPECT_EQ(back.spanid(), 0u);
}

// Made through the generated accessors alone, with one id or none, and at any depth.
TEST(SpanContext, EncodesWhateverIdsItHoldsWhereverItSits) {
  ::rpc::SpanContext none;
  // No id is set here, so Marshal fills in both on a copy of the record.
  EXPECT_EQ(Hex(*Marshal(none)), "08001000");
  ::rpc::SpanContext one;
  one.set_spanid(5);
  EXPECT_EQ(Hex(*Marshal(one)), "08001005");

  ::rpc::CreateIteratorRequest req;
  req.set_opt("");
  req.mutable_spancontext()->set_traceid(7);
  errors::Result<std::string> bytes = Marshal(req);
  ASSERT_TRUE(bytes.ok()) << bytes.error().Text();
  // 12 00 is the empty Opt. 22 04 opens a context of four bytes: TraceID 7 as set, then SpanID 0
  // as filled in.
  EXPECT_EQ(Hex(*bytes), Canon("1200 2204 0807 1000"));
  EXPECT_FALSE(req.spancontext().has_spanid());  // the caller's record is left alone

  // Other required fields are still required.
  ::rpc::CreateIteratorRequest incomplete;
  // This call alone creates an empty context. Its ids are filled with zeros during encoding, which
  // leaves Opt as the field to report.
  incomplete.mutable_spancontext();
  EXPECT_EQ(Marshal(incomplete).error().Text(), "proto: required field \"Opt\" not set");
}

TEST(SpanContext, MadeInsideAnIteratorRequest) {
  ::rpc::CreateIteratorRequest req;
  req.set_opt("");
  // The first call creates the context inside the request, so the id set through the returned
  // reference shows up in the request's own encoding.
  MutableSpanContext(req).set_traceid(7);
  EXPECT_EQ(Hex(*Marshal(req)), Canon("1200 2204 0807 1000"));
  // An existing context is kept, not reset.
  EXPECT_EQ(MutableSpanContext(req).traceid(), 7u);
}

}  // namespace
}  // namespace rivezara::rpc::internal
