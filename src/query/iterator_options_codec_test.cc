// The message form of the options: exact bytes (against an encoder written here and the
// runtime's generated classes as an independent reader), round trips and refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sync/sync.h"
#include "query/internal/internal.pb.h"
#include "query/iterator_options.h"
#include "rorozeze/eval.h"
#include "rorozeze/measurement.h"
#include "rorozeze/parser.h"
#include "rorozeze/regex.h"
#include "rorozeze/select.h"
#include "rorozeze/test_bytes.h"

namespace rivezara::query {
namespace {

using rorozeze::test_bytes::Hex;

// A minimal protobuf writer for the expected bytes, independent of the runtime.
void Varint(std::string& out, uint64_t v) {
  // Seven bits go out per byte, lowest group first, with the high bit set while more follow. 300
  // becomes ac 02: the low seven bits 2c with 80 added, then the remaining 2.
  while (v >= 0x80) {
    out += static_cast<char>(v | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}
// The key is the field number shifted by three with wire type 0, so field 9 gives 48. A negative
// value is widened to 64 unsigned bits and takes ten bytes.
void Int(std::string& out, int field, int64_t v) {
  Varint(out, static_cast<uint64_t>(field) << 3);
  Varint(out, static_cast<uint64_t>(v));
}
// Wire type 2 covers strings and nested messages alike. The shift binds tighter than the or, so
// field 4 gives 4 * 8 + 2 = 34, the byte 22.
void Len(std::string& out, int field, std::string_view s) {
  Varint(out, static_cast<uint64_t>(field) << 3 | 2);
  Varint(out, s.size());
  out += s;
}
// Wire type 1 is followed by eight bytes, lowest first. Shifting the copied bits makes the order
// independent of the host: 1.5 is written as 00 00 00 00 00 00 f8 3f.
void Double(std::string& out, int field, double d) {
  Varint(out, static_cast<uint64_t>(field) << 3 | 1);
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 0; i < 8; ++i) out += static_cast<char>(bits >> (8 * i));
}

// The parse result is dereferenced without a check, so callers must pass text that parses.
std::shared_ptr<const rorozeze::Expr> Expr(std::string_view text) {
  return std::shared_ptr<const rorozeze::Expr>(*rorozeze::ParseExpr(text));
}

// An empty `regex` leaves the pointer null, which the encoder turns into an absent field and not
// an empty one.
std::shared_ptr<const rorozeze::Source> Meas(std::string db, std::string rp, std::string name,
                                             std::string_view regex = {},
                                             std::string system_iterator = {}) {
  auto m = std::make_shared<rorozeze::Measurement>();
  m->database = std::move(db);
  m->retention_policy = std::move(rp);
  m->name = std::move(name);
  if (!regex.empty())
    m->regex = std::make_unique<rorozeze::RegexLiteral>(*rorozeze::Regex::Compile(regex));
  m->system_iterator = std::move(system_iterator);
  return m;
}

// Values are chosen so that a dropped or swapped field shows up: the four limits and offsets
// differ, the start time is negative, group_by is given out of order, and the second source has a
// regex and a system iterator but no name.
IteratorOptions Full() {
  IteratorOptions o;
  o.expr = Expr("mean(value)");
  o.aux = {rorozeze::VarRef("cpu", rorozeze::DataType::Float),
           rorozeze::VarRef("host", rorozeze::DataType::Tag)};
  o.sources = {Meas("db", "rp", "cpu"), Meas("db", "", "", "^m.*", "_fieldKeys")};
  o.interval = Interval{60'000'000'000, 5'000'000'000};
  o.dimensions = {"region", "host"};
  o.group_by = {"b", "a"};
  o.location = *time::LoadZone("America/New_York");
  o.fill = rorozeze::FillOption::NumberFill;
  o.fill_value = 1.5;
  o.condition = Expr("host = 'a' AND value > 1");
  o.start_time = -1;
  o.end_time = 100;
  o.ascending = true;
  o.limit = 10;
  o.offset = 2;
  o.slimit = 3;
  o.soffset = 4;
  o.strip_name = true;
  o.dedupe = true;
  o.max_series_n = 1000;
  o.ordered = true;
  return o;
}

// The bytes Full() must encode to, put together by hand. Fields are in ascending number because
// that is the order the runtime serializes them in, and repeated fields keep their list order. A
// change to Full() needs the matching change here.
std::string FullBytes() {
  std::string m1, m2, interval, out;
  // The false target flag (field 5) and the empty system iterator (field 6) are written out all
  // the same. Only the pattern, field 4, is missing, since this source has no regex.
  Len(m1, 1, "db"), Len(m1, 2, "rp"), Len(m1, 3, "cpu"), Int(m1, 5, 0), Len(m1, 6, "");
  Len(m2, 1, "db"), Len(m2, 2, ""), Len(m2, 3, ""), Len(m2, 4, "^m.*"), Int(m2, 5, 0);
  Len(m2, 6, "_fieldKeys");
  Int(interval, 1, 60'000'000'000), Int(interval, 2, 5'000'000'000);
  std::string f1, f2;
  // The types travel as their enum numbers: 1 for Float and 7 for Tag.
  Len(f1, 1, "cpu"), Int(f1, 2, 1);
  Len(f2, 1, "host"), Int(f2, 2, 7);
  Len(out, 1, "mean(value)");
  Len(out, 2, "cpu"), Len(out, 2, "host");
  Len(out, 3, m1), Len(out, 3, m2);
  Len(out, 4, interval);
  Len(out, 5, "region"), Len(out, 5, "host");
  Int(out, 6, 2);
  Double(out, 7, 1.5);
  Len(out, 8, "host = 'a' AND value > 1");
  Int(out, 9, -1), Int(out, 10, 100), Int(out, 11, 1), Int(out, 12, 10), Int(out, 13, 2);
  Int(out, 14, 3), Int(out, 15, 4), Int(out, 16, 1);
  Len(out, 17, f1), Len(out, 17, f2);
  Int(out, 18, 1000);
  // Sorted, although Full() lists "b" before "a", because group_by is a set.
  Len(out, 19, "a"), Len(out, 19, "b");
  Int(out, 20, 1);
  Len(out, 21, "America/New_York");
  Int(out, 22, 1);
  return out;
}

// Both schemas define a Measurement and a Measurements message and share one generated pool, so
// they can be linked together only while their package names keep the full names apart.
TEST(OptionsMessageTest, SchemaRegisteredBesideTheFromListSchema) {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  for (const char* name :
       {"query.Point", "query.Aux", "query.IteratorOptions", "query.Measurements",
        "query.Measurement", "query.Interval", "query.IteratorStats", "query.VarRef",
        "rorozeze.Measurements", "rorozeze.Measurement"}) {
    EXPECT_NE(pool->FindMessageTypeByName(name), nullptr) << name;
  }
  const auto* options = pool->FindMessageTypeByName("query.IteratorOptions");
  EXPECT_EQ(options->file()->name(), "query/internal/internal.proto");
  EXPECT_EQ(options->index(), 2);
  EXPECT_EQ(options->FindFieldByName("StartTime")->json_name(), "StartTime");
}

// Fields have explicit presence, so zeros and false values are written too. After the interval (22
// 04, then its two zeros) come fields 6, 9 to 16, 18, 20 and 22. From field 16 on the key takes
// two bytes: 16 * 8 = 128 is 80 01. The expression, condition, fill value and location are absent,
// not empty.
TEST(OptionsMessageTest, ZeroRecordExactBytes) {
  auto bytes = IteratorOptions().MarshalBinary();
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(Hex(*bytes),
            "22 04 08 00 10 00 30 00 48 00 50 00 58 00 60 00 68 00 70 00 78 00 80 01 00 90 01 "
            "00 a0 01 00 b0 01 00");

  // An all-empty source still writes every field but its pattern.
  IteratorOptions empty_source;
  // Key 1a is field 3, and 0a is the length: five empty or zero fields of two bytes each. Twelve
  // bytes at three characters per byte in the hex text make the 36 compared.
  empty_source.sources = {Meas("", "", "")};
  EXPECT_EQ(Hex(*empty_source.MarshalBinary()).substr(0, 36),
            "1a 0a 0a 00 12 00 1a 00 28 00 32 00 ");

  // Key 48 is field 9. Minus one fills all 64 bits, which makes nine ff bytes and a last 01
  // holding the top bit.
  IteratorOptions negative;
  negative.start_time = -1;
  EXPECT_NE(Hex(*negative.MarshalBinary()).find("48 ff ff ff ff ff ff ff ff ff 01"),
            std::string::npos);
}

// The hand-made bytes fix the exact encoding. Reading them back with the generated classes then
// guards against the encoder and FullBytes() sharing a mistake in a field number.
TEST(OptionsMessageTest, FullRecordExactBytes) {
  auto bytes = Full().MarshalBinary();
  ASSERT_TRUE(bytes.ok()) << bytes.error().Text();
  EXPECT_EQ(Hex(*bytes), Hex(FullBytes()));

  ::query::IteratorOptions pb;
  ASSERT_TRUE(pb.ParseFromString(*bytes));
  EXPECT_EQ(pb.expr(), "mean(value)");
  ASSERT_EQ(pb.fields_size(), 2);
  EXPECT_EQ(pb.fields(1).val(), "host");
  EXPECT_EQ(pb.fields(1).type(), 7);
  // The first source has an empty system iterator, yet the field is present, unlike its regex.
  EXPECT_TRUE(pb.sources(0).has_systemiterator());
  EXPECT_FALSE(pb.sources(0).has_regex());
  EXPECT_EQ(pb.sources(1).regex(), "^m.*");
  EXPECT_EQ(pb.location(), "America/New_York");
  EXPECT_EQ(pb.fillvalue(), 1.5);
  EXPECT_EQ(pb.starttime(), -1);
  EXPECT_TRUE(pb.stripname());
}

TEST(OptionsMessageTest, RoundTrip) {
  const IteratorOptions in = Full();
  IteratorOptions out;
  out.interrupt = std::make_shared<sync::Event>();  // replaced with the rest of the record
  ASSERT_TRUE(out.UnmarshalBinary(*in.MarshalBinary()).ok());
  EXPECT_EQ(out.interrupt, nullptr);
  EXPECT_EQ(out.expr->String(), in.expr->String());
  EXPECT_EQ(out.condition->String(), in.condition->String());
  ASSERT_EQ(out.aux.size(), 2u);
  EXPECT_EQ(out.aux[1].val, "host");
  EXPECT_EQ(out.aux[1].type, rorozeze::DataType::Tag);
  ASSERT_EQ(out.sources.size(), 2u);
  EXPECT_EQ(out.sources[0]->String(), "db.rp.cpu");
  const auto* m = out.sources[1]->As<rorozeze::Measurement>();
  EXPECT_EQ(m->system_iterator, "_fieldKeys");
  EXPECT_TRUE(m->regex->val->Match("mem"));
  EXPECT_EQ(out.interval, in.interval);
  EXPECT_EQ(out.dimensions, in.dimensions);
  EXPECT_EQ(out.group_by, in.group_by);
  EXPECT_EQ(out.location->Name(), "America/New_York");
  EXPECT_EQ(out.fill, rorozeze::FillOption::NumberFill);
  EXPECT_EQ(std::get<double>(out.fill_value), 1.5);
  // Equal windows show that the interval and the loaded zone work together after the trip, not
  // just that the zone's name matches.
  EXPECT_EQ(out.Window(0), in.Window(0));
  // Encoding the decoded record again also covers the fields not compared one by one above, such
  // as the limits and flags.
  EXPECT_EQ(*out.MarshalBinary(), *in.MarshalBinary());
}

// The condition travels as text, which the data node parses again: a signed divisor keeps
// its grouping (read as (v / -1) * x it would be -16).
TEST(OptionsMessageTest, ConditionArrivesWithItsValue) {
  IteratorOptions in;
  in.condition = Expr("v / -x = -4");
  IteratorOptions out;
  ASSERT_TRUE(out.UnmarshalBinary(*in.MarshalBinary()).ok());
  const rorozeze::MapValuer values(rorozeze::MapValuer::Map{{"v", int64_t{8}}, {"x", int64_t{2}}});
  const rorozeze::ValuerEval eval{&values, false};
  // With v = 8 and x = 2 the condition is 8 / -2 = -4. The original is evaluated first, so a
  // failure of only the second check points at the text form.
  EXPECT_TRUE(eval.EvalBool(in.condition.get()));
  EXPECT_TRUE(eval.EvalBool(out.condition.get())) << out.condition->String();
}

// The same `out` is decoded into over and over. That works because each successful call replaces
// the whole record, so nothing from an earlier step can satisfy a later check.
TEST(OptionsMessageTest, DecodingRules) {
  // An integer fill value is not carried; unknown fill and type numbers are kept.
  IteratorOptions in;
  in.fill_value = int64_t{5};
  in.fill = static_cast<rorozeze::FillOption>(9);
  IteratorOptions out;
  ASSERT_TRUE(out.UnmarshalBinary(*in.MarshalBinary()).ok());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(out.fill_value));
  EXPECT_EQ(static_cast<int>(out.fill), 9);

  ::query::IteratorOptions names;  // names only: Unknown types
  // This message has no typed fields, no interval and a repeated group key, which shows the
  // fallback to names, the zero interval and the set dropping the second "b".
  names.add_aux("cpu");
  names.add_aux("host");
  names.add_groupby("b");
  names.add_groupby("a");
  names.add_groupby("b");
  ASSERT_TRUE(out.UnmarshalBinary(names.SerializeAsString()).ok());
  ASSERT_EQ(out.aux.size(), 2u);
  EXPECT_EQ(out.aux[0].type, rorozeze::DataType::Unknown);
  EXPECT_EQ(out.group_by, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(out.interval, (Interval{0, 0}));

  auto* f = names.add_fields();  // Fields win over names
  f->set_val("mem");
  f->set_type(42);
  names.set_expr(std::string(200, ' ') + "x");  // leading blanks are fine
  ASSERT_TRUE(out.UnmarshalBinary(names.SerializeAsString()).ok());
  ASSERT_EQ(out.aux.size(), 1u);
  EXPECT_EQ(out.aux[0].val, "mem");
  EXPECT_EQ(static_cast<int>(out.aux[0].type), 42);
  EXPECT_EQ(out.expr->String(), "x");

  // Zone names a tz() clause accepts are accepted from a peer too.
  for (const auto& [name, loaded] : {std::pair{"", "UTC"},
                                     {"UTC", "UTC"},
                                     {"Local", "Local"},
                                     {"Europe/Paris", "Europe/Paris"}}) {
    ::query::IteratorOptions zone;
    // The first case sets an empty name. The field is still present, so the result is a loaded UTC
    // zone and not a missing location.
    zone.set_location(name);
    ASSERT_TRUE(out.UnmarshalBinary(zone.SerializeAsString()).ok()) << name;
    EXPECT_EQ(out.location->Name(), loaded);
  }

  // Fields the schema does not know are skipped.
  std::string unknown = *IteratorOptions().MarshalBinary();
  // Appending is enough, since a message is just a sequence of fields. Number 99 is above those
  // the schema uses.
  Len(unknown, 99, "later");
  EXPECT_TRUE(out.UnmarshalBinary(unknown).ok());

  // The parsed statement owns its sources, so the subquery is moved out of it into the record. It
  // is a valid source for a query but has no message form.
  IteratorOptions subquery;
  auto q = rorozeze::ParseStatement("SELECT v FROM (SELECT v FROM m)");
  subquery.sources.push_back(std::move((*q)->As<rorozeze::SelectStatement>()->sources->at(0)));
  auto refused = subquery.MarshalBinary();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "unable to encode source: (SELECT v FROM m)");
}

TEST(OptionsMessageTest, FailuresLeaveTheRecord) {
  // Serializes without the check for required fields, so that a message lacking one can be built
  // at all.
  const auto message = [](auto set) {
    ::query::IteratorOptions pb;
    set(pb);
    return pb.SerializePartialAsString();
  };
  // Dropping six bytes in the truncated case removes the three bytes of field 22 and the last
  // three letters of the zone name. Its length of 16 then runs past the end of the data.
  const std::string full = *Full().MarshalBinary();
  struct {
    std::string_view name;
    std::string bytes;
    std::string error;  // prefix
  } cases[] = {
      {"truncated", full.substr(0, full.size() - 6), "unable to decode iterator options"},
      {"reference without name", message([](auto& pb) { pb.add_fields()->set_type(1); }),
       "unable to decode iterator options: missing required fields: Fields[0].Val"},
      {"bad expression", message([](auto& pb) { pb.set_expr("mean("); }), "found EOF, expected"},
      {"text after the expression", message([](auto& pb) { pb.set_expr("value > 1 x"); }),
       "found x, expected EOF at line 1, char 11"},
      {"trailing condition text",
       message([](auto& pb) { pb.set_condition("host = 'a' host = 'b'"); }),
       "found host, expected EOF at line 1, char 12"},
      {"expression before condition", message([](auto& pb) {
         // The condition is broken as well, but the expression is decoded first, so its error must
         // be the one reported.
         pb.set_condition("(");
         pb.set_expr("1 2");
       }),
       "found 2, expected EOF"},
      {"unknown zone", message([](auto& pb) { pb.set_location("Nowhere/City"); }),
       "unable to find time zone Nowhere/City"},
      {"zone path", message([](auto& pb) { pb.set_location("../../etc/passwd"); }),
       "unable to find time zone ../../etc/passwd"},
      {"zone before source", message([](auto& pb) {
         // Here the regex and the zone are both bad, and the zone comes first in decoding.
         pb.add_sources()->set_regex("(");
         pb.set_location("/etc/localtime");
       }),
       "unable to find time zone /etc/localtime"},
      {"bad regex", message([](auto& pb) { pb.add_sources()->set_regex("("); }),
       "invalid binary measurement regex: value=\"(\", err="},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh full record. Encoding it again after the failure and
    // comparing with the original bytes shows that no part of a half-decoded message got in.
    IteratorOptions o = Full();
    const errors::Error err = o.UnmarshalBinary(c.bytes);
    ASSERT_FALSE(err.ok()) << c.name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The parser's and regex compiler's further wording stays free to change.
    EXPECT_EQ(err.Text().rfind(c.error, 0), 0u) << c.name << ": " << err.Text();
    EXPECT_EQ(*o.MarshalBinary(), full) << c.name << ": the record changed";
  }
}

}  // namespace
}  // namespace rivezara::query
