// The binary form of FROM lists: exact bytes, what survives the way through, and refusals.
#include "rorozeze/source_codec.h"

#include <gtest/gtest.h>

#include "rorozeze/internal/internal.pb.h"
#include "rorozeze/parser.h"
#include "rorozeze/select.h"
#include "rorozeze/test_bytes.h"
#include "rorozeze/test_statements.h"

namespace rivezara::rorozeze {
namespace {

using test_nodes::Meas;
using test_nodes::MeasRegex;

using test_bytes::Hex;

// Pins the bytes themselves, so a change in what is written shows even if this side could still
// read its own output. The empty database, empty retention policy and false target flag are part
// of the message.
TEST(SourceCodecTest, OneMeasurementExactBytes) {
  Sources s;
  s.push_back(Meas("", "", "cpu"));
  auto bytes = MarshalBinary(s);
  ASSERT_TRUE(bytes.ok()) << bytes.error().Text();
  EXPECT_EQ(Hex(*bytes), "0a 0b 0a 00 12 00 1a 03 63 70 75 28 00");

  Sources back;
  ASSERT_TRUE(UnmarshalBinary(*bytes, back).ok());
  ASSERT_EQ(back.size(), 1u);
  const auto* m = back[0]->As<Measurement>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "cpu");
  EXPECT_EQ(m->database, "");
  EXPECT_EQ(m->regex, nullptr);
  EXPECT_FALSE(m->is_target);
}

TEST(SourceCodecTest, FieldsAsThePeerReadsThem) {
  Sources s;
  s.push_back(Meas("db", "rp", "mem"));
  auto re = MeasRegex("db", "^c.*");
  re->is_target = true;
  re->system_iterator = "_series";  // not carried
  s.push_back(std::move(re));
  auto bytes = MarshalBinary(s);
  ASSERT_TRUE(bytes.ok());

  ::rorozeze::Measurements pb;
  // Reads the bytes with the generated message class, not UnmarshalBinary, so a mistake made alike
  // in both directions cannot hide.
  ASSERT_TRUE(pb.ParseFromString(*bytes));
  ASSERT_EQ(pb.items_size(), 2);
  EXPECT_EQ(pb.items(0).database(), "db");
  EXPECT_EQ(pb.items(0).retentionpolicy(), "rp");
  EXPECT_FALSE(pb.items(0).has_regex());
  // The pattern source is given no name here, yet the field is present in the message.
  EXPECT_TRUE(pb.items(1).has_name());
  EXPECT_TRUE(pb.items(1).has_istarget());
  EXPECT_EQ(pb.items(1).regex(), "^c.*");
  EXPECT_TRUE(pb.items(1).istarget());

  Sources back;
  ASSERT_TRUE(UnmarshalBinary(*bytes, back).ok());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.String(), "db.rp.mem, db../^c.*/");
  const auto* m = back[1]->As<Measurement>();
  EXPECT_TRUE(m->is_target);
  EXPECT_TRUE(m->system_iterator.empty());
  EXPECT_TRUE(m->regex->val->Match("cpu"));
}

TEST(SourceCodecTest, EmptyInputAndUnknownFields) {
  Sources s;
  s.push_back(Meas("", "", "old"));
  // Empty input is a valid message with no items: decoding succeeds and must still remove the old
  // entry.
  ASSERT_TRUE(UnmarshalBinary("", s).ok());
  EXPECT_TRUE(s.empty());

  // A field this side does not know (number 9) is skipped.
  const std::string withUnknown("\x0a\x07\x1a\x01m\x48\x01\x28\x00", 9);
  // The length of 9 is passed explicitly above because the literal ends in a zero byte, which
  // would otherwise be cut off.
  ASSERT_TRUE(UnmarshalBinary(withUnknown, s).ok());
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s.String(), "m");
}

TEST(SourceCodecTest, SubqueryIsRefused) {
  auto q = ParseStatement("SELECT v FROM cpu, (SELECT mean(v) FROM mem)");
  ASSERT_TRUE(q.ok());
  const auto* sel = (*q)->As<SelectStatement>();
  // The plain `cpu` ahead of the subquery can be encoded, yet the result as a whole is an error.
  auto bytes = MarshalBinary(*sel->sources);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().Text(), "unable to encode source: (SELECT mean(v) FROM mem)");
}

TEST(SourceCodecTest, FailedDecodeLeavesNoEntries) {
  ::rorozeze::Measurements pb;
  pb.add_items()->set_name("cpu");
  // An unclosed group does not compile. It stands second so that one entry is already decoded when
  // the failure comes.
  pb.add_items()->set_regex("(");
  pb.add_items()->set_name("mem");
  Sources s;
  s.push_back(Meas("", "", "old"));
  const errors::Error err = UnmarshalBinary(pb.SerializeAsString(), s);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.Text().rfind("invalid binary measurement regex: value=\"(\", err=", 0), 0u)
      << err.Text();
  EXPECT_TRUE(s.empty());

  s.push_back(Meas("", "", "old"));
  // Five bytes end inside the first item, so this time the parse itself fails, before any pattern
  // is compiled.
  const std::string truncated = pb.SerializeAsString().substr(0, 5);
  EXPECT_FALSE(UnmarshalBinary(truncated, s).ok());
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace rivezara::rorozeze
