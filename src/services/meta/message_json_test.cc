/*
 * Pins the exact JSON text that MarshalMessageJSON writes and the exact errors that
 * UnmarshalMessageJSON returns. The tables hold plain data, and the helpers in the testing header
 * build a new message for each row, so rows share no state. Forms checks writing and, where a row
 * allows it, reading back; Reading covers input that the writer would not produce, then the error
 * texts. The last test walks the schema itself, so a field added later is checked without a new
 * row.
 */
#include "services/meta/message_json.h"

#include <gtest/gtest.h>

#include "services/meta/internal/meta.pb.h"
#include "services/meta/message_json_testing.h"
#include "services/meta/wire.h"

namespace rivezara::services::meta {
namespace {

using testing::JSONCase;
using testing::JSONError;

// Each row refers to a default instance, which protobuf keeps alive for the whole program, so a
// constant at namespace scope can hold the reference. The last member is false where a read back
// could not give an equal message: the empty Data lacks its required fields, the byte \377 has
// already become U+FFFD, and the DeleteDataNodeCommand extension is gone from the text.
const JSONCase kCases[] = {
    // Absent fields are left out; fields come in declaration order, whatever order they
    // were set in; a required false or 0 is there.
    {::meta::Data::default_instance(), "", "{}", false},
    {::meta::UserInfo::default_instance(), "Admin: false Name: 'u' Hash: ''",
     R"({"Name":"u","Hash":"","Admin":false})", true},
    // An optional field set to 0 is present.
    {::meta::RetentionPolicySpec::default_instance(), "ReplicaN: 0 Duration: -1",
     R"({"Duration":-1,"ReplicaN":0})", true},
    // 64-bit extremes and 2^53 + 1, which a double would round, with every digit.
    {::meta::ShardGroupInfo::default_instance(),
     "ID: 18446744073709551615 StartTime: -9223372036854775808 EndTime: 9223372036854775807 "
     "DeletedAt: 9007199254740993 TruncatedAt: 0",
     R"({"ID":18446744073709551615,"StartTime":-9223372036854775808,)"
     R"("EndTime":9223372036854775807,"DeletedAt":9007199254740993,"TruncatedAt":0})",
     true},
    {::meta::RetentionPolicyInfo::default_instance(),
     "Name: 'rp' Duration: 0 ShardGroupDuration: 1 ReplicaN: 4294967295",
     R"({"Name":"rp","Duration":0,"ShardGroupDuration":1,"ReplicaN":4294967295})", true},
    {::meta::UserPrivilege::default_instance(), "Database: 'db' Privilege: -2147483648",
     R"({"Database":"db","Privilege":-2147483648})", true},
    // Nested and repeated messages, repeated integers and strings; empty lists left out.
    {::meta::Data::default_instance(),
     "Term: 1 Index: 2 ClusterID: 3 MaxNodeID: 0 MaxShardGroupID: 4 MaxShardID: 5 "
     "Databases { Name: 'db' DefaultRetentionPolicy: 'rp' RetentionPolicies { Name: 'rp' "
     "Duration: 0 ShardGroupDuration: 7 ReplicaN: 1 ShardGroups { ID: 4 StartTime: 0 "
     "EndTime: 7 DeletedAt: 0 Shards { ID: 5 OwnerIDs: 1 OwnerIDs: 2 Owners { NodeID: 1 } "
     "Owners { NodeID: 2 } } } Subscriptions { Name: 's' Mode: 'ALL' Destinations: 'a' "
     "Destinations: 'b' } } } Users { Name: 'u' Hash: 'h' Admin: true }",
     R"({"Term":1,"Index":2,"ClusterID":3,"Databases":[{"Name":"db",)"
     R"("DefaultRetentionPolicy":"rp","RetentionPolicies":[{"Name":"rp","Duration":0,)"
     R"("ShardGroupDuration":7,"ReplicaN":1,"ShardGroups":[{"ID":4,"StartTime":0,"EndTime":7,)"
     R"("DeletedAt":0,"Shards":[{"ID":5,"OwnerIDs":[1,2],"Owners":[{"NodeID":1},{"NodeID":2}]}]}],)"
     R"("Subscriptions":[{"Name":"s","Mode":"ALL","Destinations":["a","b"]}]}]}],)"
     R"("Users":[{"Name":"u","Hash":"h","Admin":true}],"MaxNodeID":0,"MaxShardGroupID":4,)"
     R"("MaxShardID":5})",
     true},
    // Strings escaped; bytes that are not UTF-8 become U+FFFD.
    {::meta::NodeInfo::default_instance(), R"(ID: 1 Host: "q\"b\\s\n\t\001" TCPHost: "\377")",
     R"({"ID":1,"Host":"q\"b\\s\n\t\u0001","TCPHost":"\ufffd"})", false},
    // An envelope shows its type (and version) only: never its extension.
    {::meta::Command::default_instance(), "type: 28 [meta.DeleteDataNodeCommand.command] { ID: 7 }",
     R"({"type":28})", false},
    {::meta::Command::default_instance(), "type: 20", R"({"type":20})", true},
};

// A row that fails to parse or to read back ends the run at once through ASSERT, so the rows after
// it are not tried; a wrong text is reported and the loop goes on.
TEST(MessageJSONTest, Forms) { testing::CheckJSONForms(kCases); }

TEST(MessageJSONTest, UnknownFieldsAreNotWritten) {
  // Field 99 of a NodeInfo, and field 120 of an envelope, which no kind uses.
  ::meta::NodeInfo node;
  // The bytes are 08 01 (field 1, varint 1), 12 01 68 (field 2, the one-byte string h) and 98 06
  // 05. The tag 98 06 decodes to 0x18 + (6 << 7) = 792 = 99 * 8 + 0, which is field 99 as a
  // varint, here with value 5.
  ASSERT_FALSE(ParseMessage(std::string("\x08\x01\x12\x01h\x98\x06\x05", 8), &node));
  // Proves that parsing kept field 99. Without this the next check would also pass if the parser
  // had dropped the field and left the writer nothing to skip.
  ASSERT_FALSE(node.GetReflection()->GetUnknownFields(node).empty());
  // Only the two fields of the schema show up, although the message still holds the third.
  EXPECT_EQ(MarshalMessageJSON(node), R"({"ID":1,"Host":"h"})");
  ::meta::Command cmd;
  // 08 63 sets type to 99. The tag C2 07 is 0x42 + (7 << 7) = 962 = 120 * 8 + 2, so field 120 is
  // length-delimited, and its two bytes 08 05 are a small message of their own.
  ASSERT_FALSE(ParseMessage(std::string("\x08\x63\xC2\x07\x02\x08\x05", 7), &cmd));
  // A type number without a known kind is written as it stands.
  EXPECT_EQ(MarshalMessageJSON(cmd), R"({"type":99})");
}

TEST(MessageJSONTest, Reading) {
  // Keys matched without regard to case when no key matches exactly; other keys ignored;
  // null is absent; a kind by name or number.
  ::meta::ShardInfo shard;
  // Both "id" and "ID" could name the same field here; the exact key has to win, so 6 is expected
  // and not 5. The first owner is the largest uint64, which must come through without rounding.
  ASSERT_FALSE(UnmarshalMessageJSON(
      R"({"id":5,"ID":6,"OwnerIDs":[18446744073709551615,null],"Owners":null,"X":{"y":[]}})",
      &shard));
  // A null inside a list keeps its place and reads as 0, while a null for the whole Owners field
  // leaves the list empty, so it is not written.
  EXPECT_EQ(MarshalMessageJSON(shard), R"({"ID":6,"OwnerIDs":[18446744073709551615,0]})");
  ::meta::Command base;
  // The name is turned into its number while reading, so the message holds 30 and would be written
  // as a number again.
  ASSERT_FALSE(UnmarshalMessageJSON(R"({"type":"DropShardCommand"})", &base));
  EXPECT_EQ(base.type(), 30);
  // Reading replaces what the message held.
  ASSERT_FALSE(UnmarshalMessageJSON(R"({"type":99})", &base));
  // A number needs no matching kind, unlike a name: 99 is accepted here, while the unknown name
  // "Command" is an error in the table below.
  EXPECT_EQ(MarshalMessageJSON(base), R"({"type":99})");

  // The whole error text is compared, so a change of wording fails here. The range rows lie one
  // step outside their type: 4294967296 is 2^32, 9223372036854775808 is 2^63, and -2147483649 is
  // one below the smallest int32. A top-level null reads like an empty object and fails only on
  // the required field, while [] fails on its shape first. In the last row the second { is the
  // 14th character, hence column 14.
  const JSONError errors[] = {
      {::meta::ShardOwner::default_instance(), R"({"NodeID":1.5})",
       R"(json: cannot unmarshal number 1.5 into field "NodeID" of type uint64)"},
      {::meta::ShardOwner::default_instance(), R"({"NodeID":-1})",
       R"(json: cannot unmarshal number -1 into field "NodeID" of type uint64)"},
      {::meta::ShardOwner::default_instance(), R"({"NodeID":"1"})",
       R"(json: cannot unmarshal string into field "NodeID" of type uint64)"},
      {::meta::RetentionPolicySpec::default_instance(), R"({"ReplicaN":4294967296})",
       R"(json: cannot unmarshal number 4294967296 into field "ReplicaN" of type uint32)"},
      {::meta::RetentionPolicySpec::default_instance(), R"({"Duration":9223372036854775808})",
       R"(json: cannot unmarshal number 9223372036854775808 into field "Duration" of type int64)"},
      {::meta::UserPrivilege::default_instance(), R"({"Database":"d","Privilege":-2147483649})",
       R"(json: cannot unmarshal number -2147483649 into field "Privilege" of type int32)"},
      {::meta::UserInfo::default_instance(), R"({"Name":"u","Hash":"","Admin":1})",
       R"(json: cannot unmarshal number 1 into field "Admin" of type bool)"},
      {::meta::ShardInfo::default_instance(), R"({"ID":1,"Owners":{}})",
       R"(json: cannot unmarshal object into field "Owners" of type list)"},
      {::meta::ShardInfo::default_instance(), R"({"ID":1,"Owners":[7]})",
       R"(json: cannot unmarshal number 7 into field "Owners" of type meta.ShardOwner)"},
      {::meta::Command::default_instance(), R"({"type":"Command"})",
       R"(unrecognized enum Command_Type value "Command")"},
      {::meta::Command::default_instance(), R"({"type":true})",
       R"(json: cannot unmarshal bool into field "type" of type int32)"},
      // Required fields at any depth, as on the wire.
      {::meta::Data::default_instance(), "{}",
       "proto: required field not set: Term, Index, ClusterID, MaxNodeID, MaxShardGroupID, "
       "MaxShardID"},
      {::meta::ShardInfo::default_instance(), R"({"ID":1,"Owners":[{}]})",
       "proto: required field not set: Owners[0].NodeID"},
      {::meta::ShardOwner::default_instance(), "null", "proto: required field not set: NodeID"},
      {::meta::ShardOwner::default_instance(), "[]",
       "json: cannot unmarshal array into value of type record"},
      {::meta::ShardOwner::default_instance(), R"({"NodeID":1} {})",
       "json: syntax error while parsing value - unexpected '{'; expected end of input (at "
       "column 14)"},
  };
  // Mismatches are reported with EXPECT, so one wrong text does not hide the rows after it.
  testing::CheckJSONErrors(errors);
}

TEST(MessageJSONTest, EveryFieldHasAForm) {
  // Data serves only to reach the descriptor of the file that declares it; the helper then goes
  // through the top-level messages of that file.
  testing::CheckEveryFieldHasAForm(::meta::Data::descriptor()->file());
}

}  // namespace
}  // namespace rivezara::services::meta
