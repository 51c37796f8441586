/*
 * Checks the cluster document's command log against fixed values: the table of kinds, the bytes of
 * an envelope, the getters on missing parts, and the JSON forms. Several tests spell messages out
 * as raw protobuf bytes, so a changed field number or encoding shows up even if reading and
 * writing still agree with each other. The JSON test passes tables to shared helpers, naming each
 * message type by its default instance.
 */
#include "meta/command.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "meta/internal/meta.pb.h"
#include "services/meta/message_json_testing.h"
#include "services/meta/raw_testing.h"
#include "services/meta/wire.h"

namespace rivezara::meta {
namespace {

namespace zv = ::zorevovedi;
using services::meta::ParseMessage;
using services::meta::SerializeMessage;

// The length comes from the list, so a zero byte would not end the string early.
std::string Hex(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

TEST(ClusterCommandTypeTest, TableAndLayout) {
  const services::meta::CommandTypes& t = CommandType();
  // The numbers 3 to 57 make 55, less 19 and 20, which have no kind.
  EXPECT_EQ(t.Names().size(), 53u);
  EXPECT_EQ(t.Names().begin()->first, 3);
  EXPECT_EQ(t.Names().rbegin()->second, "SetLDAPConfigCommand");
  EXPECT_EQ(t.String(47), "ImportDataCommand");
  // A number without a name prints as its digits.
  EXPECT_EQ(t.String(19), "19");
  int32_t v = 0;
  ASSERT_FALSE(t.UnmarshalJSON(R"("DropDatabaseCommand")", &v));
  EXPECT_EQ(v, 4);
  // A bare number is accepted even when no kind has it, while a quoted name must be in the table,
  // as the error below shows.
  ASSERT_FALSE(t.UnmarshalJSON("99", &v));
  EXPECT_EQ(t.String(v), "99");
  EXPECT_EQ(t.UnmarshalJSON(R"("CreateNodeCommand")", &v).Text(),
            R"(unrecognized enum Command_Type value "CreateNodeCommand")");

  // index() is the place in declaration order, not a field number. These checks and the message
  // count below notice a message that is added, removed or moved in the schema.
  EXPECT_EQ(zv::Command_Type_descriptor()->containing_type()->index(), 0);
  EXPECT_EQ(zv::Command_Type_descriptor()->index(), 0);
  const struct {
    const google::protobuf::Descriptor* d;
    int index;
  } places[] = {
      {zv::Response::descriptor(), 32},         {zv::ClusterData::descriptor(), 34},
      {zv::DropShardCommand::descriptor(), 36}, {zv::ImportDataCommand::descriptor(), 50},
      {zv::LDAPConfig::descriptor(), 64},       {zv::SetLDAPConfigCommand::descriptor(), 65}};
  for (const auto& p : places) EXPECT_EQ(p.d->index(), p.index) << p.d->name();
  EXPECT_EQ(zv::ClusterData::descriptor()->file()->message_type_count(), 66);
  EXPECT_EQ(zv::UpdateGrantCommand::command.number(), 155);
}

TEST(ClusterCommandTest, ExactBytes) {
  zv::Command cmd;
  cmd.set_type(zv::Command_Type_DropDatabaseCommand);
  // The command travels as an extension of the envelope, under a field number of its own.
  cmd.MutableExtension(zv::DropDatabaseCommand::command)->set_name("db");
  errors::Result<std::string> bytes = SerializeMessage(cmd);
  ASSERT_TRUE(bytes.ok());
  // 08 04 is field 1, the type, with value 4. C2 06 is the varint 834, which is 104 * 8 + 2: field
  // 104, length-delimited. Then come its length 4 and the nested message, 0A 02 and the two bytes
  // of "db".
  EXPECT_EQ(*bytes, Hex({0x08, 0x04, 0xC2, 0x06, 0x04, 0x0A, 0x02, 0x64, 0x62}));
  services::meta::testing::RawMessage raw(*bytes);
  EXPECT_EQ(raw.Numbers(), (std::vector<int>{1, 104}));
  EXPECT_EQ(raw.Sub(104).Bytes(1), "db");

  // The second input puts the extension ahead of the type. Protobuf fields may arrive in any
  // order, so both must decode alike.
  for (const std::string& in :
       {std::string(*bytes), Hex({0xC2, 0x06, 0x04, 0x0A, 0x02, 0x64, 0x62, 0x08, 0x04})}) {
    zv::Command got;
    ASSERT_FALSE(ParseMessage(in, &got));
    EXPECT_EQ(GetType(&got), 4);
    EXPECT_EQ(GetVersion(&got), 1u);
    // GetVersion answered 1 above from the default; has_version tells that apart from a 1 that was
    // written.
    EXPECT_FALSE(got.has_version());
    EXPECT_EQ(got.GetExtension(zv::DropDatabaseCommand::command).name(), "db");
  }

  zv::Command v1;
  // Type 28, then an explicit version 1 (10 01), then 82 08, the varint 1026 = 128 * 8 + 2, for
  // field 128 holding id 7.
  ASSERT_FALSE(ParseMessage(Hex({0x08, 0x1C, 0x10, 0x01, 0x82, 0x08, 0x02, 0x08, 0x07}), &v1));
  EXPECT_EQ(GetType(&v1), 28);
  EXPECT_TRUE(v1.has_version());
  EXPECT_EQ(v1.GetExtension(zv::DeleteDataNodeCommand::command).id(), 7u);
  // An explicit 0 is returned as it is; the default stands in only for an unset version.
  v1.set_version(0);
  EXPECT_EQ(GetVersion(&v1), 0u);
  // Clear removes extensions as well as the plain fields.
  v1.Clear();
  EXPECT_FALSE(v1.HasExtension(zv::DeleteDataNodeCommand::command));
}

TEST(ClusterCommandTest, DecodingRules) {
  EXPECT_EQ(GetType(nullptr), 3);
  EXPECT_EQ(GetVersion(nullptr), 1u);
  EXPECT_EQ(GetType(&zv::Command::default_instance()), 3);

  zv::Command cmd;
  // An envelope with a type and no command still parses. The absence shows only when the extension
  // is asked for.
  ASSERT_FALSE(ParseMessage(Hex({0x08, 0x1E}), &cmd));
  EXPECT_EQ(GetType(&cmd), 30);
  EXPECT_FALSE(cmd.HasExtension(zv::DropShardCommand::command));
  // Type 19 has no name in the table, yet the number survives decoding, and the message must be
  // written back byte for byte, field 120 (C2 07) included.
  const std::string odd = Hex({0x08, 0x13, 0xC2, 0x07, 0x02, 0x08, 0x05});
  ASSERT_FALSE(ParseMessage(odd, &cmd));
  EXPECT_EQ(GetType(&cmd), 19);
  EXPECT_EQ(*SerializeMessage(cmd), odd);

  const zv::UpdateGrantCommand* absent = nullptr;
  // OrDefault turns a null message into one with default values, so nested fields can be read
  // without a null check.
  EXPECT_EQ(services::meta::OrDefault(absent).id(), 0u);
  EXPECT_FALSE(services::meta::OrDefault(absent).has_selector());
  EXPECT_TRUE(services::meta::OrDefault(absent).users().empty());

  zv::ImportDataCommand import;
  import.set_data("x");
  EXPECT_TRUE(SerializeMessage(import).ok());
  zv::RemovePeerCommand peer;
  peer.set_id(3);
  // An id alone does not complete this command, so SerializeMessage answers with an error instead
  // of bytes.
  EXPECT_FALSE(SerializeMessage(peer).ok());
}

TEST(ClusterCommandTest, MissingExtension) {
  // A drop-database envelope read as the other kinds that share its place in the log.
  zv::Command cmd;
  ASSERT_FALSE(ParseMessage(Hex({0x08, 0x04, 0xC2, 0x06, 0x04, 0x0A, 0x02, 0x64, 0x62}), &cmd));
  errors::Result<const zv::DropDatabaseCommand*> drop = GetCommand<zv::DropDatabaseCommand>(&cmd);
  ASSERT_TRUE(drop.ok());
  EXPECT_EQ((*drop)->name(), "db");
  // The envelope holds a drop-database command; asking for another kind gives an error, not an
  // empty message that could pass for a real one.
  errors::Result<const zv::CreateDatabaseCommand*> create =
      GetCommand<zv::CreateDatabaseCommand>(&cmd);
  ASSERT_FALSE(create.ok());
  EXPECT_TRUE(create.error().Is(ErrMissingExtension));
  EXPECT_EQ(create.error().Text(), "proto: missing extension");

  ASSERT_FALSE(ParseMessage(Hex({0x08, 0x1E}), &cmd));
  EXPECT_TRUE(GetCommand<zv::DropShardCommand>(&cmd).error().Is(ErrMissingExtension));
  // A null envelope reports the same error as one that lacks the extension.
  EXPECT_TRUE(GetCommand<zv::SetLDAPConfigCommand>(static_cast<const zv::Command*>(nullptr))
                  .error()
                  .Is(ErrMissingExtension));
}

// The JSON form of the cluster schema's messages; the rules themselves are tested with the
// base schema (services/meta/message_json_test.cc).
TEST(ClusterMessageJSONTest, Forms) {
  using services::meta::testing::JSONCase;
  // The bytes 00 FF become "AP8=", with padding. The import row uses the lowest signed and the
  // highest unsigned 64-bit values, which must appear as plain JSON numbers with every digit kept.
  // The last member is false only for the envelope with an extension, the one row whose JSON
  // leaves part of the message out.
  const JSONCase cases[] = {
      // Bytes as padded base64; present but empty bytes are there.
      {zv::CreateDatabaseCommand::default_instance(),
       R"(Name: 'db' RetentionPolicy: "\000\377" DefaultRetentionPolicy: "")",
       R"({"Name":"db","RetentionPolicy":"AP8=","DefaultRetentionPolicy":""})", true},
      {zv::SetDataCommand::default_instance(), "Data: 'abcd'", R"({"Data":"YWJjZA=="})", true},
      // Nested messages and lists of them; a list left empty is left out.
      {zv::UpdateGrantCommand::default_instance(),
       "ID: 7 Selector { Database { Match: '=' Value: 'db' } Measurement { Match: '=~' Value: "
       "'c.*' } Tags { Key: 'host' Match: '!=' Value: 'a' } } Users: 'u' Permissions: 'read'",
       R"({"ID":7,"Selector":{"Database":{"Match":"=","Value":"db"},"Measurement":{"Match":"=~",)"
       R"("Value":"c.*"},"Tags":[{"Key":"host","Match":"!=","Value":"a"}]},"Permissions":["read"],)"
       R"("Users":["u"]})",
       true},
      {zv::ImportDataCommand::default_instance(),
       "Data: '' NewReplicationFactor: -9223372036854775808 ShardID: 18446744073709551615",
       R"({"Data":"","ShardID":18446744073709551615,"NewReplicationFactor":-9223372036854775808})",
       true},
      // An envelope shows its type and version, never its extension.
      {zv::Command::default_instance(),
       "type: 4 version: 1 [zorevovedi.DropDatabaseCommand.command] { Name: 'db' }",
       R"({"type":4,"version":1})", false},
      {zv::Command::default_instance(), "type: 3", R"({"type":3})", true},
      {zv::Command::default_instance(), "type: 57 version: 0", R"({"type":57,"version":0})", true},
  };
  services::meta::testing::CheckJSONForms(cases);

  zv::Command cmd;
  // A type is written as a number but may be read by name as well; this name stands for 57.
  ASSERT_FALSE(
      services::meta::UnmarshalMessageJSON(R"({"type":"SetLDAPConfigCommand","version":2})", &cmd));
  EXPECT_EQ(GetType(&cmd), 57);
  EXPECT_EQ(GetVersion(&cmd), 2u);
  using services::meta::testing::JSONError;
  // The version-only envelope fails because `type` is a required field, although GetType has a
  // default for it.
  const JSONError errors[] = {
      {zv::SetDataCommand::default_instance(), R"({"Data":"!"})",
       R"(json: field "Data": illegal base64 data at input byte 0)"},
      {zv::Command::default_instance(), R"({"type":"CreateNodeCommand"})",
       R"(unrecognized enum Command_Type value "CreateNodeCommand")"},
      {zv::Command::default_instance(), R"({"version":1})", "proto: required field not set: type"},
  };
  services::meta::testing::CheckJSONErrors(errors);
  // Takes the whole schema file, so messages that have no row in the table above are included.
  services::meta::testing::CheckEveryFieldHasAForm(zv::Command::descriptor()->file());
}

}  // namespace
}  // namespace rivezara::meta
