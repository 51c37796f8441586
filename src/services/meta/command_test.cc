/*
 * Checks the kind table, its JSON form and the envelope's wire format against literal values, so a
 * change to the schema's numbers shows up here. ParseMessage returns an error that is true on
 * failure, hence ASSERT_FALSE for input that must decode; SerializeMessage returns a Result tested
 * with ok(). The last test covers GetCommand, which goes by the extension present and not by the
 * type field.
 */
#include "services/meta/command.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "services/meta/internal/meta.pb.h"
#include "services/meta/raw_testing.h"
#include "services/meta/wire.h"

namespace rivezara::services::meta {
namespace {

std::string Hex(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

TEST(CommandTypeTest, TableAndTexts) {
  const CommandTypes& t = CommandType();
  // Equal sizes both ways mean that no two names share a number.
  EXPECT_EQ(t.Names().size(), 29u);
  EXPECT_EQ(t.Values().size(), 29u);
  EXPECT_EQ(t.String(30), "DropShardCommand");
  EXPECT_EQ(t.String(1), "CreateNodeCommand");
  EXPECT_EQ(t.String(20), "20");
  EXPECT_EQ(t.Values().at("UpdateNodeCommand"), 19);
  EXPECT_EQ(CommandTypes::MarshalJSON(17), "17");
  // The enum is the first of message 12.
  const google::protobuf::EnumDescriptor* e = ::meta::Command_Type_descriptor();
  EXPECT_EQ(e->containing_type()->index(), 12);
  EXPECT_EQ(e->index(), 0);
  EXPECT_EQ(e->full_name(), "meta.Command.Type");
  EXPECT_EQ(::meta::Response::descriptor()->index(), 40);
  EXPECT_EQ(::meta::DropShardCommand::descriptor()->index(), 42);
}

TEST(CommandTypeTest, JSON) {
  const struct {
    const char* json;
    int32_t want;
    std::string err;
  } cases[] = {
      {R"("SetDataCommand")", 17, ""},
      {"17", 17, ""},
      {"20", 20, ""},
      {"-5", -5, ""},
      {R"("Command")", 9, R"(unrecognized enum Command_Type value "Command")"},
      {"true", 9, "cannot unmarshal `true` into enum Command_Type"},
      {"4294967296", 9, "cannot unmarshal `4294967296` into enum Command_Type"},
      {"1.5", 9, "cannot unmarshal `1.5` into enum Command_Type"},
      {"null", 9, "cannot unmarshal `null` into enum Command_Type"},
  };
  for (const auto& c : cases) {
    // Starts at 9, which no successful row yields, so the error rows wanting 9 prove that a
    // failure leaves the output alone. In those rows, 4294967296 is 2^32 and does not fit in 32
    // bits.
    int32_t v = 9;
    EXPECT_EQ(CommandType().UnmarshalJSON(c.json, &v).Text(), c.err) << c.json;
    EXPECT_EQ(v, c.want) << c.json;
  }
}

TEST(CommandTest, ExactBytes) {
  ::meta::Command cmd;
  cmd.set_type(::meta::Command_Type_DeleteDataNodeCommand);
  cmd.MutableExtension(::meta::DeleteDataNodeCommand::command)->set_id(7);
  errors::Result<std::string> bytes = SerializeMessage(cmd);
  ASSERT_TRUE(bytes.ok());
  // 0x08 is field 1 as a varint and 0x1C is 28. The bytes 0x82 0x08 give 2 + 8 * 128 = 1026 = 128
  // * 8 + 2, which is field 128, length-delimited; two bytes follow, setting id to 7.
  EXPECT_EQ(*bytes, Hex({0x08, 0x1C, 0x82, 0x08, 0x02, 0x08, 0x07}));
  // Read back by field number alone: type in 1, the command in 128.
  testing::RawMessage raw(*bytes);
  EXPECT_EQ(raw.Numbers(), (std::vector<int>{1, 128}));
  EXPECT_EQ(raw.Varint(1), 28u);
  EXPECT_EQ(raw.Sub(128).Varint(1), 7u);

  // The second input puts the extension before the type, since a decoder must accept fields in
  // either order.
  for (const std::string& in :
       {std::string(*bytes), Hex({0x82, 0x08, 0x02, 0x08, 0x07, 0x08, 0x1C})}) {
    ::meta::Command got;
    ASSERT_FALSE(ParseMessage(in, &got));
    EXPECT_EQ(GetType(&got), 28);
    ASSERT_TRUE(got.HasExtension(::meta::DeleteDataNodeCommand::command));
    EXPECT_EQ(got.GetExtension(::meta::DeleteDataNodeCommand::command).id(), 7u);
  }
}

TEST(CommandTest, DecodingRules) {
  ::meta::Command cmd;
  EXPECT_EQ(GetType(&cmd), 1);
  EXPECT_EQ(GetType(nullptr), 1);
  EXPECT_TRUE(ParseMessage("", &cmd));  // no type
  ASSERT_FALSE(ParseMessage(Hex({0x08, 0x1E}), &cmd));
  EXPECT_EQ(GetType(&cmd), 30);
  EXPECT_FALSE(cmd.HasExtension(::meta::DropShardCommand::command));

  // A kind the table lacks, and field 120, which no kind uses, survive.
  const std::string odd = Hex({0x08, 0x63, 0xC2, 0x07, 0x02, 0x08, 0x05});
  // 0x63 is 99, and 0xC2 0x07 gives 66 + 7 * 128 = 962 = 120 * 8 + 2, a length-delimited field
  // 120.
  ASSERT_FALSE(ParseMessage(odd, &cmd));
  EXPECT_EQ(GetType(&cmd), 99);
  EXPECT_EQ(*SerializeMessage(cmd), odd);
  cmd.Clear();
  EXPECT_EQ(GetType(&cmd), 1);
  EXPECT_FALSE(SerializeMessage(::meta::Command()).ok());

  // Required fields of the carried messages.
  ::meta::CreateDatabaseCommand db;
  db.set_name("db");
  EXPECT_TRUE(SerializeMessage(db).ok());
  ::meta::CreateRetentionPolicyCommand rp;
  rp.set_database("db");
  EXPECT_FALSE(SerializeMessage(rp).ok());
  ::meta::RemovePeerCommand peer;
  peer.set_addr("h:1");
  EXPECT_TRUE(SerializeMessage(peer).ok());
  EXPECT_EQ(peer.id(), 0u);
  // A command whose extension lacks a required field does not decode.
  ::meta::Command bad;
  bad.set_type(::meta::Command_Type_CreateRetentionPolicyCommand);
  bad.MutableExtension(::meta::CreateRetentionPolicyCommand::command)->set_database("db");
  std::string partial;
  // The partial form skips the check for required fields, which SerializeMessage would fail, so
  // that the incomplete bytes exist to be parsed.
  ASSERT_TRUE(bad.SerializePartialToString(&partial));
  EXPECT_TRUE(ParseMessage(partial, &cmd));
}

// Reading a command out of an envelope that does not carry it is an error, not an empty
// command.
TEST(CommandTest, MissingExtension) {
  using DropShard = ::meta::DropShardCommand;
  // Each row says type 30, the DropShard kind, yet lacks a usable field 130. In the second row the
  // message sits in field 128; in the third, 0x90 0x08 is 1040 = 130 * 8 + 0, a varint where the
  // extension needs a length-delimited message.
  const struct {
    const char* name;
    std::string bytes;
  } missing[] = {
      {"no extension", Hex({0x08, 0x1E})},
      {"another kind's", Hex({0x08, 0x1E, 0x82, 0x08, 0x02, 0x08, 0x07})},
      // Field 130 as a varint is kept as an unknown field, not as the extension.
      {"wrong wire type", Hex({0x08, 0x1E, 0x90, 0x08, 0x05})},
  };
  for (const auto& c : missing) {
    ::meta::Command cmd;
    ASSERT_FALSE(ParseMessage(c.bytes, &cmd)) << c.name;
    errors::Result<const DropShard*> got = GetCommand<DropShard>(&cmd);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_TRUE(got.error().Is(ErrMissingExtension)) << c.name;
    EXPECT_EQ(got.error().Text(), "proto: missing extension");
  }
  // The cast gives the template an envelope type to deduce; a bare nullptr has none.
  EXPECT_FALSE(GetCommand<DropShard>(static_cast<const ::meta::Command*>(nullptr)).ok());

  ::meta::Command cmd;
  ASSERT_FALSE(ParseMessage(Hex({0x08, 0x1E, 0x92, 0x08, 0x02, 0x08, 0x09}), &cmd));
  errors::Result<const DropShard*> got = GetCommand<DropShard>(&cmd);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)->id(), 9u);
  // An empty message that is there is no missing one.
  cmd.MutableExtension(::meta::DropDatabaseCommand::command);
  EXPECT_TRUE(GetCommand<::meta::DropDatabaseCommand>(&cmd).ok());
  EXPECT_TRUE(GetCommand<::meta::CreateDatabaseCommand>(&cmd).error().Is(ErrMissingExtension));
  cmd.Clear();
  // Clear removes the extensions too, so the same envelope now reports the command as missing.
  EXPECT_TRUE(GetCommand<DropShard>(&cmd).error().Is(ErrMissingExtension));
}

}  // namespace
}  // namespace rivezara::services::meta
