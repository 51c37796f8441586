/*
 * Checks the request codecs against exact bytes and exact error texts: encoding, merging on
 * decode, hint flags, capability entries, dropped unknown fields, equality by identity, and reset.
 * In the hex strings a key byte is the field number times eight plus the wire type, so 12 is field
 * 2 with a length. Several tests decode into one object more than once, and their later
 * expectations rest on what earlier steps left there, so the order of statements matters.
 */
#include "storage/reads/datatypes/requests.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/io/io.h"
#include "storage/reads/datatypes/protowire/testing.h"

namespace rivezara::storage::reads::datatypes {
namespace {

using protowire::testing::Encoded;
using protowire::testing::Hex;

TEST(Requests, Encodings) {
  // The embedded range is always written; present references are written even when empty.
  ReadFilterRequest filter;
  // The range has no content, yet its key and a zero length appear, because it is embedded and not
  // a reference.
  EXPECT_EQ(Encoded(filter), Hex("12 00"));
  filter.Range.Start = 1;
  filter.Range.End = 2;
  EXPECT_EQ(Encoded(filter), Hex("12 04 08 01 10 02"));
  filter.ReadSource = std::make_unique<Any>();
  filter.Predicate = std::make_unique<Predicate>();
  // The source was set last but comes out first: the order on the wire follows the field numbers.
  // The two empty objects show as 0A 00 and 1A 00.
  EXPECT_EQ(Encoded(filter), Hex("0A 00 12 04 08 01 10 02 1A 00"));

  ReadGroupRequest group;
  group.GroupKeys = {"a", ""};
  group.Hints.bits = 5;
  // The empty second key is kept as 22 00. The hints are four bytes with the lowest first, and the
  // group, being zero, is left out.
  EXPECT_EQ(Encoded(group), Hex("12 00 22 01 61 22 00 3D 05 00 00 00"));
  // A new value drops the keys and hints from above, which would otherwise appear in the next
  // expectation.
  group = ReadGroupRequest();
  group.Aggregate = std::make_unique<Aggregate>();
  // A number outside the enum's names, to show that negative values are widened to 64 bits and
  // take ten bytes. The aggregate holds its default type, so only 32 00 remains of it.
  group.Group = static_cast<ReadGroupRequest_Group>(-1);
  EXPECT_EQ(Encoded(group), Hex("12 00 28 FF FF FF FF FF FF FF FF FF 01 32 00"));

  Aggregate sum;
  sum.Type = AggregateTypeSum;
  EXPECT_EQ(Encoded(sum), Hex("08 01"));
  // A default aggregate has no bytes of its own; its presence inside a request is shown by the
  // record around it.
  EXPECT_EQ(Encoded(Aggregate()), "");

  TimestampRange range;
  range.Start = -1;
  EXPECT_EQ(Encoded(range), Hex("08 FF FF FF FF FF FF FF FF FF 01"));

  Tag tag;
  tag.Value = "a";
  // The empty Key is left out altogether, in contrast to the empty strings of the repeated field
  // below.
  EXPECT_EQ(Encoded(tag), Hex("12 01 61"));

  StringValuesResponse values;
  values.Values = {"", "a"};
  EXPECT_EQ(Encoded(values), Hex("0A 00 0A 01 61"));

  TagValuesRequest tag_values;
  tag_values.TagKey = "k";
  EXPECT_EQ(Encoded(tag_values), Hex("12 00 22 01 6B"));
  TagKeysRequest tag_keys;
  tag_keys.TagsSource = std::make_unique<Any>();
  tag_keys.TagsSource->TypeUrl = "t";
  // The inner 0A 01 74 is the source's type URL "t"; the outer 0A 03 wraps those three bytes as
  // field 1 of the request. The empty range follows.
  EXPECT_EQ(Encoded(tag_keys), Hex("0A 03 0A 01 74 12 00"));

  CapabilitiesResponse caps;
  EXPECT_EQ(Encoded(caps), "");
  caps.Caps = {{"a", ""}, {"b", "c"}};
  // The empty value of "a" is written as 12 00, which makes that entry five bytes long; "b" with
  // "c" takes six. The map's ordering by key makes the sequence fixed.
  EXPECT_EQ(Encoded(caps), Hex("0A 05 0A 01 61 12 00 0A 06 0A 01 62 12 01 63"));
}

TEST(Requests, DecodingMerges) {
  ReadFilterRequest filter;
  // Empty input is a valid message that sets nothing.
  ASSERT_TRUE(filter.Unmarshal("").ok());
  // Two range records, one with the start and one with the end. The second must not reset what the
  // first has set.
  ASSERT_TRUE(filter.Unmarshal(Hex("12 02 08 01 12 02 10 02")).ok());
  EXPECT_EQ(filter.Range.Start, 1);
  EXPECT_EQ(filter.Range.End, 2);

  ReadGroupRequest group;
  // The varint is 2^32, whose low 32 bits are zero, so the group ends up as GroupNone without an
  // error.
  ASSERT_TRUE(group.Unmarshal(Hex("28 80 80 80 80 10")).ok());
  EXPECT_EQ(group.Group, GroupNone);
  // Group 1 has no name, the hint bytes 04 00 00 80 read as 0x80000004, and 32 00 creates an
  // aggregate without content.
  ASSERT_TRUE(group.Unmarshal(Hex("28 01 3D 04 00 00 80 32 00")).ok());
  EXPECT_EQ(group.Group, 1);
  EXPECT_EQ(String(group.Group), "1");
  EXPECT_EQ(group.Hints.bits, 0x80000004u);
  ASSERT_NE(group.Aggregate, nullptr);
  // The input had the hints before the aggregate; the output is back in field order. The unnamed
  // group number and the high hint bit both survive the round trip.
  EXPECT_EQ(Encoded(group), Hex("12 00 28 01 32 00 3D 04 00 00 80"));

  Tag tag;
  ASSERT_TRUE(tag.Unmarshal(Hex("0A 00")).ok());
  EXPECT_TRUE(tag.Key.empty());

  StringValuesResponse values;
  ASSERT_TRUE(values.Unmarshal(Hex("0A 00 0A 01 61")).ok());
  EXPECT_EQ(values.Values, (std::vector<std::string>{"", "a"}));
}

TEST(Requests, Hints) {
  ReadGroupRequest group;
  // Two of the four bytes are missing, and the bits must not hold the partial value 0x0201
  // afterwards.
  EXPECT_TRUE(group.Unmarshal(Hex("3D 01 02")).Is(io::ErrUnexpectedEOF));
  EXPECT_EQ(group.Hints.bits, 0u);
  // 38 is field 7 as a varint, where only the fixed 32-bit type is accepted.
  EXPECT_EQ(group.Unmarshal(Hex("38 01")).Text(), "proto: wrong wireType = 0 for field Hints");

  // The text joins the names of the set bits from the lowest up: 5 is 4 + 1. Bits without a name
  // add nothing, so 8 gives an empty text, while HINT_NONE is kept for no bits at all.
  const struct {
    uint32_t bits;
    std::string text;
  } texts[] = {
      {0, "HINT_NONE"},
      {1, "HINT_NO_POINTS"},
      {5, "HINT_NO_POINTS,HINT_SCHEMA_ALL_TIME"},
      {7, "HINT_NO_POINTS,HINT_NO_SERIES,HINT_SCHEMA_ALL_TIME"},
      {8, ""},
      {0x80000002, "HINT_NO_SERIES"},
  };
  for (const auto& t : texts) EXPECT_EQ(HintFlags{t.bits}.String(), t.text) << t.bits;

  // Starts with one flag set to show that the setters add to it: 1, then 3 with the second flag,
  // then 7 with the third.
  HintFlags h{1};
  h.SetNoSeries();
  EXPECT_EQ(h.bits, 3u);
  EXPECT_TRUE(h.NoSeries());
  EXPECT_TRUE(h.NoPoints());
  EXPECT_FALSE(h.HintSchemaAllTime());
  h.SetHintSchemaAllTime();
  // Sets a flag that is already on; the bits must stay at 7, which a toggle would not do.
  h.SetNoPoints();
  EXPECT_EQ(h.bits, 7u);
}

TEST(Requests, CapabilityEntries) {
  // The whole map is compared, so an extra entry would fail as well. In 0A 08 18 05 0A 01 61 12 01
  // 62 the entry begins with field 3 holding 5, which is passed over before "a" and "b" are read.
  const struct {
    std::string input;
    std::map<std::string, std::string> caps;
  } cases[] = {
      {Hex("0A 00"), {{"", ""}}},
      {Hex("0A 05 0A 01 61 12 00"), {{"a", ""}}},
      // Records of other numbers are skipped; a second key replaces the first.
      {Hex("0A 08 18 05 0A 01 61 12 01 62"), {{"a", "b"}}},
      {Hex("0A 06 0A 01 61 0A 01 62"), {{"b", ""}}},
      // The inner wire type is not looked at.
      {Hex("0A 03 08 01 61"), {{"a", ""}}},
      // Later entries of an equal key replace earlier ones.
      {Hex("0A 03 0A 01 61 0A 05 0A 01 61 12 00"), {{"a", ""}}},
      {Hex("0A 06 0A 01 61 12 01 62 0A 03 0A 01 61"), {{"a", ""}}},
  };
  for (const auto& c : cases) {
    // A fresh response for each case, since entries would otherwise pile up from one case to the
    // next.
    CapabilitiesResponse caps;
    ASSERT_TRUE(caps.Unmarshal(c.input).ok()) << testing::PrintToString(c.input);
    EXPECT_EQ(caps.Caps, c.caps);
  }
  // In the first case the entry is just 0A 05, while exactly five more bytes follow it. A reader
  // not confined to the entry would take them as the key and succeed. In the second, the varint 96
  // would likewise find its last byte outside the entry.
  const struct {
    std::string input;
    std::string text;
  } failures[] = {
      // A key declared longer than the rest of its entry, although the input goes on.
      {Hex("0A 02 0A 05 0A 01 61 12 00"), "unexpected EOF"},
      {Hex("0A 02 18 96 0A 01"), "unexpected EOF"},
      {Hex("0A 02 1A 05 00 00 00 00"), "unexpected EOF"},
      {Hex("0A 02 1E 00"), "proto: illegal wireType 6"},
      {Hex("0A 0B 0A FF FF FF FF FF FF FF FF FF 01"),
       "proto: negative length found during unmarshaling"},
      {Hex("08 00"), "proto: wrong wireType = 0 for field Caps"},
  };
  for (const auto& f : failures) {
    CapabilitiesResponse caps;
    EXPECT_EQ(caps.Unmarshal(f.input).Text(), f.text) << testing::PrintToString(f.input);
  }
}

// Here the first byte mostly decides the failure. 0C is an end-group key, 08 is field 1 as a
// varint where text or a message is due, and 7A, 7D and 7E belong to field 15, which Tag does not
// know, so those errors arise while skipping.
TEST(Requests, DecodeErrors) {
  const struct {
    // Wraps calls on different message types in one signature, so that they fit in one table. Each
    // call decodes into a new temporary message, and no case sees the state of another.
    std::function<Error(std::string_view)> decode;
    std::string input;
    std::string text;
  } cases[] = {
      {[](auto in) { return Tag().Unmarshal(in); }, Hex("02 00"),
       "proto: Tag: illegal tag 0 (wire type 2)"},
      {[](auto in) { return Tag().Unmarshal(in); }, Hex("0C"),
       "proto: Tag: wiretype end group for non-group"},
      {[](auto in) { return Tag().Unmarshal(in); }, Hex("08 00"),
       "proto: wrong wireType = 0 for field Key"},
      {[](auto in) { return Tag().Unmarshal(in); }, Hex("10 00"),
       "proto: wrong wireType = 0 for field Value"},
      {[](auto in) { return Tag().Unmarshal(in); }, Hex("7E"), "proto: illegal wireType 6"},
      {[](auto in) { return Tag().Unmarshal(in); }, Hex("7D 01 02"), "unexpected EOF"},
      {[](auto in) { return Tag().Unmarshal(in); }, std::string(10, '\x80') + "\x01",
       "proto: integer overflow"},
      {[](auto in) { return Tag().Unmarshal(in); }, std::string(9, '\x80'), "unexpected EOF"},
      {[](auto in) { return Tag().Unmarshal(in); }, Hex("0A FF FF FF FF FF FF FF FF FF 01"),
       "proto: negative length found during unmarshaling"},
      {[](auto in) { return Tag().Unmarshal(in); }, Hex("7A FF FF FF FF FF FF FF FF FF 01"),
       "proto: negative length found during unmarshaling"},
      {[](auto in) { return ReadFilterRequest().Unmarshal(in); }, Hex("0C"),
       "proto: ReadFilterRequest: wiretype end group for non-group"},
      {[](auto in) { return ReadFilterRequest().Unmarshal(in); }, Hex("08 00"),
       "proto: wrong wireType = 0 for field ReadSource"},
      {[](auto in) { return ReadFilterRequest().Unmarshal(in); }, Hex("10 00"),
       "proto: wrong wireType = 0 for field Range"},
      {[](auto in) { return ReadFilterRequest().Unmarshal(in); }, Hex("18 00"),
       "proto: wrong wireType = 0 for field Predicate"},
      // Errors of nested messages pass up unchanged.
      {[](auto in) { return ReadFilterRequest().Unmarshal(in); }, Hex("12 01 0C"),
       "proto: TimestampRange: wiretype end group for non-group"},
      {[](auto in) { return ReadFilterRequest().Unmarshal(in); }, Hex("1A 01 0C"),
       "proto: Predicate: wiretype end group for non-group"},
      {[](auto in) { return ReadGroupRequest().Unmarshal(in); }, Hex("00"),
       "proto: ReadGroupRequest: illegal tag 0 (wire type 0)"},
      {[](auto in) { return ReadGroupRequest().Unmarshal(in); }, Hex("20 00"),
       "proto: wrong wireType = 0 for field GroupKeys"},
      {[](auto in) { return ReadGroupRequest().Unmarshal(in); }, Hex("2A 00"),
       "proto: wrong wireType = 2 for field Group"},
      {[](auto in) { return ReadGroupRequest().Unmarshal(in); }, Hex("30 00"),
       "proto: wrong wireType = 0 for field Aggregate"},
      {[](auto in) { return TagKeysRequest().Unmarshal(in); }, Hex("0C"),
       "proto: TagKeysRequest: wiretype end group for non-group"},
      {[](auto in) { return TagKeysRequest().Unmarshal(in); }, Hex("08 00"),
       "proto: wrong wireType = 0 for field TagsSource"},
      {[](auto in) { return TagValuesRequest().Unmarshal(in); }, Hex("0C"),
       "proto: TagValuesRequest: wiretype end group for non-group"},
      {[](auto in) { return TagValuesRequest().Unmarshal(in); }, Hex("20 00"),
       "proto: wrong wireType = 0 for field TagKey"},
      {[](auto in) { return TimestampRange().Unmarshal(in); }, Hex("0A 00"),
       "proto: wrong wireType = 2 for field Start"},
      {[](auto in) { return TimestampRange().Unmarshal(in); }, Hex("12 00"),
       "proto: wrong wireType = 2 for field End"},
      {[](auto in) { return Aggregate().Unmarshal(in); }, Hex("0C"),
       "proto: Aggregate: wiretype end group for non-group"},
      {[](auto in) { return Aggregate().Unmarshal(in); }, Hex("0A 00"),
       "proto: wrong wireType = 2 for field Type"},
      {[](auto in) { return StringValuesResponse().Unmarshal(in); }, Hex("0C"),
       "proto: StringValuesResponse: wiretype end group for non-group"},
      {[](auto in) { return StringValuesResponse().Unmarshal(in); }, Hex("08 00"),
       "proto: wrong wireType = 0 for field Values"},
      {[](auto in) { return CapabilitiesResponse().Unmarshal(in); }, Hex("0C"),
       "proto: CapabilitiesResponse: wiretype end group for non-group"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.decode(c.input).Text(), c.text) << testing::PrintToString(c.input);
  }
  // The file's own error values, told by identity.
  Tag tag;
  // Ten bytes with the top bit set overflow while the first key is being read, before a field is
  // chosen.
  EXPECT_TRUE(tag.Unmarshal(std::string(10, '\x80') + "\x01").Is(ErrIntOverflowStorageCommon));
  EXPECT_TRUE(
      tag.Unmarshal(Hex("0A FF FF FF FF FF FF FF FF FF 01")).Is(ErrInvalidLengthStorageCommon));
  // Tag reports through the error set of its own schema file, so the predicate file's length error
  // must not match.
  EXPECT_FALSE(
      tag.Unmarshal(Hex("0A FF FF FF FF FF FF FF FF FF 01")).Is(ErrInvalidLengthPredicate));
}

TEST(Requests, UnknownFieldsAreDropped) {
  // An unknown group, then a known field.
  Tag tag;
  // The 08 01 belongs to the group of field 15. Were it taken for a field of the tag, it would
  // fail as a varint in place of the key text.
  ASSERT_TRUE(tag.Unmarshal(Hex("7B 08 01 7C 0A 01 61")).ok());
  EXPECT_EQ(tag.Key, "a");
  // This input has unknown fields only: a group closed by another number's end key, a varint and a
  // fixed32. The key "a" therefore stays from the call before.
  ASSERT_TRUE(tag.Unmarshal(Hex("7B 08 01 0C 78 05 7D 01 02 03 04")).ok());
  // Unknown fields are not kept for writing, so only the tag's own key comes out.
  EXPECT_EQ(Encoded(tag), Hex("0A 01 61"));
}

TEST(Requests, TagValuesEqualityByIdentity) {
  TagValuesRequest a;
  TagValuesRequest b;
  a.TagKey = b.TagKey = "host";
  a.Range.Start = b.Range.Start = 3;
  // Neither request has a source or a predicate, and two null pointers compare equal.
  EXPECT_EQ(a, b);
  // Equal requests must hash alike within one process. The number itself is not checked, as it
  // changes from run to run.
  EXPECT_EQ(std::hash<TagValuesRequest>()(a), std::hash<TagValuesRequest>()(b));
  b.Range.End = 1;
  EXPECT_NE(a, b);
  // Makes the requests equal again, so that the next difference can come only from the sources.
  b.Range.End = 0;
  // Equal contents in distinct objects are not the same source.
  a.TagsSource = std::make_unique<Any>();
  b.TagsSource = std::make_unique<Any>();
  // Both objects are alive at once, so their addresses differ. Two requests that each own a source
  // are therefore never equal, whatever the sources contain.
  EXPECT_NE(a, b);
  EXPECT_EQ(a, a);
}

TEST(Requests, ResetAndEnumTexts) {
  ReadGroupRequest group;
  // Sets each of the request's seven fields, so that a field missed by Reset would show up in the
  // encoding below.
  ASSERT_TRUE(
      group.Unmarshal(Hex("0A 00 12 02 08 01 1A 00 22 00 28 02 32 00 3D 01 00 00 00")).ok());
  group.Reset();
  // Only the empty range is left, just as for a newly made request; the source, predicate and
  // aggregate are gone and not merely emptied.
  EXPECT_EQ(Encoded(group), Hex("12 00"));
  EXPECT_EQ(String(GroupBy), "GROUP_BY");
  EXPECT_EQ(String(AggregateTypeCount), "COUNT");
  // Numbers without a name are printed in signed decimal, the fallback of String.
  EXPECT_EQ(String(static_cast<Aggregate_AggregateType>(-3)), "-3");
  // The table holds bit masks and not bit positions: the third flag is 4.
  EXPECT_EQ(ReadGroupRequest_HintFlags_value.at("HINT_SCHEMA_ALL_TIME"), 4);
  EXPECT_EQ(ReadGroupRequest_Group_name.at(2), "GROUP_BY");
}

}  // namespace
}  // namespace rivezara::storage::reads::datatypes
