/*
 * Checks the stored form of the catalogue from both sides: records are encoded and decoded again,
 * and the bytes are also read or written by hand so that an error made alike in both directions
 * still shows. Fixture supplies a catalogue full of edge cases, and ExpectSameCatalogue compares
 * two of them. Catalogue and Bytes build raw input for the decoding tests. The tests also fix two
 * rules callers depend on: a failed decode leaves the record as it was, and lists absent from a
 * message are kept in nested records but cleared in Data.
 */
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>

#include "services/meta/data.h"
#include "services/meta/internal/meta.pb.h"
#include "services/meta/raw_testing.h"
#include "services/meta/wire.h"

namespace rivezara::services::meta {
namespace {

using testing::RawMessage;

// Takes a list rather than a literal because the messages contain zero bytes, at which a string
// made from a plain literal would stop.
std::string Bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

// The largest time that 64-bit nanoseconds since 1970 can hold.
constexpr int64_t kMaxNanos = INT64_MAX;

// A catalogue with the corners that matter: a deleted and a truncated group, shards with
// owners, times before 1970 and at the far end of the range, a replica count of -1, and
// privileges including a number without a name.
Data Fixture() {
  // Every call builds an equal catalogue, so a test can decode over one and compare the outcome
  // with another.
  Data d;
  d.Term = 4;
  d.Index = 99;
  d.ClusterID = 0xC0FFEE;
  d.MaxShardGroupID = 12;
  d.MaxShardID = 40;

  RetentionPolicyInfo rp = NewRetentionPolicyInfo("autogen");
  rp.Duration = 0;
  rp.ShardGroupDuration = 7 * kDay;
  ShardGroupInfo old;
  old.ID = 10;
  old.StartTime = Time::FromUnixNano(-kDay);  // before 1970
  old.EndTime = Time::FromUnixNano(6 * kDay);
  old.DeletedAt = Time::FromUnix(1'700'000'000, 0);
  old.Shards = {ShardInfo{30, {{1}, {2}}}};
  ShardGroupInfo cut;
  cut.ID = 11;
  cut.StartTime = Time::FromUnix(1'700'000'000, 0);
  cut.EndTime = Time::FromUnixNano(kMaxNanos);  // the capped far end
  cut.TruncatedAt = Time::FromUnix(1'700'000'500, 0);
  cut.Shards = {ShardInfo{31, {{2}}}, ShardInfo{32, {}}};
  ShardGroupInfo live;
  live.ID = 12;
  live.StartTime = Time::FromUnix(1'700'100'000, 0);
  live.EndTime = Time::FromUnix(1'700'200'000, 0);
  live.Shards = {ShardInfo{40, {{3}}}};
  rp.ShardGroups = {old, cut, live};
  rp.Subscriptions = {SubscriptionInfo{"sub", "ANY", {"udp://a:1", "http://b:2"}}};

  RetentionPolicyInfo odd = NewRetentionPolicyInfo("odd");
  // Does not fit the unsigned 32-bit field it is stored in, so this value does not survive a round
  // trip: it comes back as 4294967295.
  odd.ReplicaN = -1;
  odd.Duration = -1;
  odd.ShardGroupDuration = kHour;

  DatabaseInfo db0;
  db0.Name = "db0";
  db0.DefaultRetentionPolicy = "autogen";
  db0.RetentionPolicies = {rp, odd};
  // The byte 0xff is never valid in UTF-8, so this name shows that strings pass through as raw
  // bytes.
  db0.ContinuousQueries = {ContinuousQueryInfo{"cq\xff", "SELECT mean(v) INTO x FROM y"}};
  // Has no default policy; the empty string must still be written, since a database without that
  // field does not decode.
  DatabaseInfo db1;
  db1.Name = "db1";
  d.Databases = {db0, db1};

  d.Users = {
      UserInfo{"root", "$hash", true, {}},
      UserInfo{"reader",
               "h2",
               false,
               {{"db0", rorozeze::ReadPrivilege}, {"db1", static_cast<rorozeze::Privilege>(7)}}}};
  return d;
}

// Covers the fields that are stored. Whether an admin exists is derived while decoding and is not
// in the message, so tests check it on its own.
void ExpectSameCatalogue(const Data& got, const Data& want) {
  EXPECT_EQ(got.Term, want.Term);
  EXPECT_EQ(got.Index, want.Index);
  EXPECT_EQ(got.ClusterID, want.ClusterID);
  EXPECT_EQ(got.MaxShardGroupID, want.MaxShardGroupID);
  EXPECT_EQ(got.MaxShardID, want.MaxShardID);
  EXPECT_EQ(got.Databases, want.Databases);
  EXPECT_EQ(got.Users, want.Users);
}

TEST(DataEncodingTest, RoundTrip) {
  Data want = Fixture();
  Result<std::string> bytes = want.MarshalBinary();
  ASSERT_TRUE(bytes.ok()) << bytes.error().Text();
  Data got;
  // An Error converts to true when it holds a failure, so ASSERT_FALSE on one means that the call
  // succeeded.
  ASSERT_FALSE(got.UnmarshalBinary(*bytes));
  // Adjusted only after encoding, to what the decoder is expected to return.
  want.Databases[0].RetentionPolicies[1].ReplicaN = 4294967295;  // the low 32 bits of -1
  ExpectSameCatalogue(got, want);
  EXPECT_TRUE(got.AdminUserExists());  // recomputed from the users
  // Encoding is deterministic: the decoded catalogue writes the same bytes again.
  EXPECT_EQ(*got.MarshalBinary(), *bytes);

  // Root was the only admin. Setting the field directly does not refresh the derived flag; the
  // decode on the next line does.
  got.Users[0].Admin = false;
  ASSERT_FALSE(got.UnmarshalBinary(*Data(got).MarshalBinary()));
  EXPECT_FALSE(got.AdminUserExists());
}

// MarshalBinary goes through WriteCatalogue, while marshal fills the generated message, so there
// are two writers of one format. A field added to one must be added to the other in the same
// place. The default Data covers empty lists and zero counters.
TEST(DataEncodingTest, SameBytesAsTheGeneratedCode) {
  for (const Data& d : {Fixture(), Data()}) {
    ::meta::Data pb;
    d.marshal(&pb);
    Result<std::string> want = SerializeMessage(pb);
    ASSERT_TRUE(want.ok());
    EXPECT_EQ(*d.MarshalBinary(), *want);
  }
}

// Pins the field numbers and wire forms by reading the bytes without the generated classes. Stored
// catalogues depend on these numbers, so a failure here means that existing data would be read
// differently.
TEST(DataEncodingTest, FieldNumbers) {
  const std::string bytes = *Fixture().MarshalBinary();
  RawMessage data(bytes);
  ASSERT_TRUE(data.ok());
  // Node lists (4, 10, 11) are never written; MaxNodeID (7) is written as 0.
  EXPECT_EQ(data.Numbers(), (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9}));
  EXPECT_EQ(data.Varint(1), 4u);
  EXPECT_EQ(data.Varint(2), 99u);
  EXPECT_EQ(data.Varint(3), 0xC0FFEEu);
  EXPECT_EQ(data.Varint(7), 0u);
  EXPECT_EQ(data.Varint(8), 12u);
  EXPECT_EQ(data.Varint(9), 40u);
  // Checked fatally because the lines below take elements 0 and 1.
  ASSERT_EQ(data.Count(5), 2u);

  RawMessage db0 = data.Sub(5, 0);
  EXPECT_EQ(db0.Bytes(1), "db0");
  EXPECT_EQ(db0.Bytes(2), "autogen");
  ASSERT_EQ(db0.Count(3), 2u);
  EXPECT_EQ(db0.Sub(4).Bytes(1), "cq\xff");  // bytes, not checked as UTF-8
  EXPECT_EQ(db0.Sub(4).Bytes(2), "SELECT mean(v) INTO x FROM y");
  RawMessage db1 = data.Sub(5, 1);
  EXPECT_EQ(db1.Numbers(), (std::vector<int>{1, 2}));  // empty default still written
  EXPECT_EQ(db1.Bytes(2), "");

  RawMessage rp = db0.Sub(3, 0);
  // All six fields appear although the duration is 0: required fields are written whatever their
  // value.
  EXPECT_EQ(rp.Numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(rp.Varint(2), 0u);
  EXPECT_EQ(rp.Varint(3), static_cast<uint64_t>(7 * kDay));
  EXPECT_EQ(rp.Varint(4), 1u);
  RawMessage sub = rp.Sub(6);
  EXPECT_EQ(sub.Bytes(1), "sub");
  EXPECT_EQ(sub.Bytes(2), "ANY");
  EXPECT_EQ(sub.Count(3), 2u);
  EXPECT_EQ(sub.Bytes(3, 1), "http://b:2");

  RawMessage odd = db0.Sub(3, 1);
  EXPECT_EQ(odd.Varint(2), UINT64_MAX);   // -1 as a plain ten-byte varint, not zigzag
  EXPECT_EQ(odd.Varint(4), 4294967295u);  // the low 32 bits of -1

  RawMessage old = rp.Sub(5, 0);
  EXPECT_EQ(old.Numbers(), (std::vector<int>{1, 2, 3, 4, 5}));  // no TruncatedAt
  EXPECT_EQ(old.Varint(1), 10u);
  // A time before 1970 is a negative number stored in an unsigned varint, so it has to be cast
  // back before comparing.
  EXPECT_EQ(static_cast<int64_t>(old.Varint(2)), -kDay);
  EXPECT_EQ(old.Varint(4), 1'700'000'000'000'000'000u);
  RawMessage shard = old.Sub(5);
  EXPECT_EQ(shard.Numbers(), (std::vector<int>{1, 3}));  // OwnerIDs never written
  EXPECT_EQ(shard.Varint(1), 30u);
  EXPECT_EQ(shard.Sub(3, 1).Varint(1), 2u);

  RawMessage cut = rp.Sub(5, 1);
  EXPECT_EQ(cut.Varint(3), static_cast<uint64_t>(kMaxNanos));
  EXPECT_EQ(cut.Varint(4), 0u);  // not deleted
  // Seconds become nanoseconds: 1,700,000,500 times 10^9.
  EXPECT_EQ(cut.Varint(6), 1'700'000'500'000'000'000u);

  RawMessage reader = data.Sub(6, 1);
  EXPECT_EQ(reader.Bytes(1), "reader");
  EXPECT_EQ(reader.Bytes(2), "h2");
  EXPECT_EQ(reader.Varint(3), 0u);
  // Privileges are written in the order of the map, here db0 and then db1. The number 7 has no
  // named privilege and is still written unchanged.
  ASSERT_EQ(reader.Count(4), 2u);
  EXPECT_EQ(reader.Sub(4, 1).Bytes(1), "db1");
  EXPECT_EQ(reader.Sub(4, 1).Varint(2), 7u);
  EXPECT_EQ(data.Sub(6, 0).Varint(3), 1u);
}

// Bytes of the base catalogue message with the required counters, followed by `extra`.
std::string Catalogue(const std::string& extra) {
  // Each field takes two bytes, so cutting the result to 10 bytes drops just the last one,
  // MaxShardID. The values chosen are Term 1, Index 2 and ClusterID 3, which differ from those in
  // Fixture.
  return Bytes({0x08, 0x01, 0x10, 0x02, 0x18, 0x03, 0x38, 0x00, 0x40, 0x00, 0x48, 0x00}) + extra;
}

// Covers three kinds of input: well-formed messages lacking a required field, broken framing, and
// unknown fields, which are accepted. A known number with the wrong wire type also fails, because
// it leaves the required field unset.
TEST(DataEncodingTest, MalformedAndIncompleteBytes) {
  const struct {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"empty", "", false},
      {"required only", Catalogue(""), true},
      {"no MaxShardID", Catalogue("").substr(0, 10), false},
      {"database with an empty default", Catalogue(Bytes({0x2A, 0x04, 0x0A, 0x00, 0x12, 0x00})),
       true},
      {"database without its default", Catalogue(Bytes({0x2A, 0x02, 0x0A, 0x00})), false},
      {"unknown field", Catalogue(Bytes({0xA0, 0x01, 0x05})), true},
      {"known number, other wire type", Bytes({0x0A, 0x00}) + Catalogue("").substr(2), false},
      {"field number 0", Catalogue(Bytes({0x00, 0x01})), false},
      {"wire type 7", Catalogue(Bytes({0x0F, 0x01})), false},
      {"wire type 6", Catalogue(Bytes({0x0E, 0x01})), false},
      {"length beyond the end", Catalogue(Bytes({0x2A, 0x64, 0x0A, 0x00})), false},
      {"huge length", Catalogue(Bytes({0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})), false},
      {"truncated varint", Catalogue(Bytes({0x08, 0xFF})), false},
      {"group without end", Catalogue(Bytes({0x63})), false},
  };
  for (const auto& c : cases) {
    // Starts from a full catalogue so that a partial write would be seen. Decoding parses into a
    // separate message first and fills the record only once that has succeeded.
    Data d = Fixture();
    Error err = d.UnmarshalBinary(c.bytes);
    EXPECT_EQ(err.ok(), c.ok) << c.what << ": " << err.Text();
    if (!err.ok()) ExpectSameCatalogue(d, Fixture());  // untouched
  }
  Data d;
  ASSERT_FALSE(d.UnmarshalBinary(Catalogue("")));
  EXPECT_EQ(d.Term, 1u);
  EXPECT_EQ(d.Index, 2u);
  EXPECT_EQ(d.ClusterID, 3u);
  EXPECT_TRUE(d.Databases.empty());
  // The error text names the required field that is missing, so a failure can be traced to it.
  EXPECT_NE(Data().UnmarshalBinary("").Text().find("MaxShardID"), std::string::npos);
}

TEST(DataEncodingTest, EveryTruncationFailsCleanly) {
  // The last field written is a required counter, so every proper prefix is incomplete.
  const std::string bytes = *Fixture().MarshalBinary();
  // Stops before the full length, which would decode. A length of 0 is included, and an empty
  // message fails as well.
  for (size_t n = 0; n < bytes.size(); ++n) {
    Data d = Fixture();
    // The bytes hold a Term of 4, the same as a new Fixture, so an overwritten Term would go
    // unnoticed without a different number here.
    d.Term = 77;
    EXPECT_FALSE(d.UnmarshalBinary(std::string_view(bytes).substr(0, n)).ok()) << n;
    EXPECT_EQ(d.Term, 77u) << n;
  }
}

// The same stored 0 is read in two ways. StartTime and EndTime go through UnmarshalBound, which
// takes it as the epoch; DeletedAt and TruncatedAt go through UnmarshalTime, which takes it as
// unset.
TEST(ShardGroupDecodingTest, TimesReadAsStored) {
  ::meta::ShardGroupInfo pb;
  pb.set_id(1);
  pb.set_starttime(0);
  pb.set_endtime(0);
  pb.set_deletedat(0);
  ShardGroupInfo g;
  g.unmarshal(pb);
  EXPECT_EQ(g.StartTime, Time::FromUnix(0, 0));  // a set time, not the unset one
  EXPECT_EQ(g.EndTime, Time::FromUnix(0, 0));
  EXPECT_FALSE(g.Deleted());
  EXPECT_FALSE(g.Truncated());
  // The getter gives 0 for an absent field too; only has_truncatedat tells the two apart.
  EXPECT_EQ(pb.truncatedat(), 0);

  pb.set_truncatedat(0);  // present but 0: unset as well
  g.unmarshal(pb);
  EXPECT_FALSE(g.Truncated());
  // Negative times are valid, so only 0 may mean unset. The group is reused: each decode
  // overwrites the times left by the one before.
  pb.set_truncatedat(-5);
  pb.set_deletedat(kMaxNanos);
  g.unmarshal(pb);
  EXPECT_EQ(g.TruncatedAt, Time::FromUnixNano(-5));
  EXPECT_EQ(g.DeletedAt, Time::FromUnixNano(kMaxNanos));

  ::meta::ShardGroupInfo out;
  // Unset times are written as 0. A group with no StartTime therefore comes back with the epoch as
  // its start, while an unset TruncatedAt is left out entirely.
  ShardGroupInfo unset;
  unset.marshal(&out);
  EXPECT_EQ(out.starttime(), 0);
  EXPECT_EQ(out.deletedat(), 0);
  EXPECT_FALSE(out.has_truncatedat());
}

TEST(ShardDecodingTest, OlderOwnerList) {
  // The first two rows hold the same ids, one by one and packed, and must read alike. The third
  // has both kinds of list: the older ids 3 and 4 win and owner 5 is ignored. The last has owner
  // messages only.
  const struct {
    std::string bytes;
    std::vector<ShardOwner> owners;
  } cases[] = {
      {Bytes({0x08, 0x05, 0x10, 0x01, 0x10, 0x02}), {{1}, {2}}},  // unpacked
      {Bytes({0x08, 0x05, 0x12, 0x02, 0x01, 0x02}), {{1}, {2}}},  // packed
      {Bytes({0x08, 0x05, 0x10, 0x03, 0x10, 0x04, 0x1A, 0x02, 0x08, 0x05}), {{3}, {4}}},
      {Bytes({0x08, 0x05, 0x1A, 0x02, 0x08, 0x05}), {{5}}},
  };
  for (const auto& c : cases) {
    ShardInfo sh;
    ASSERT_FALSE(sh.UnmarshalBinary(c.bytes));
    EXPECT_EQ(sh.ID, 5u);
    EXPECT_EQ(sh.Owners, c.owners);
  }
  // Filled beforehand to show that a failed decode changes neither the id nor the owners.
  ShardInfo sh{9, {{1}}};
  EXPECT_FALSE(sh.UnmarshalBinary(Bytes({0x1A, 0x00})).ok());  // no ID, owner without NodeID
  EXPECT_EQ(sh, (ShardInfo{9, {{1}}}));
}

TEST(RetentionPolicySpecEncodingTest, OnlyGivenParts) {
  RetentionPolicySpec request;
  request.Duration = -1;
  // A spec writes its group duration only when it is above 0, so this one is dropped. The duration
  // is optional, and being present it is written even as -1, which takes ten bytes after the tag.
  request.ShardGroupDuration = -kHour;
  EXPECT_EQ(*request.MarshalBinary(),
            Bytes({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  // Every field of a spec is optional, so an empty one encodes to no bytes at all.
  EXPECT_EQ(*RetentionPolicySpec{}.MarshalBinary(), "");

  RetentionPolicySpec full{"rp", -1, kDay, kHour};
  // Holds other values beforehand, so the checks show that each field present in the message
  // replaces the old one.
  RetentionPolicySpec got{"keep", 2, std::nullopt, 0};
  ASSERT_FALSE(got.UnmarshalBinary(*full.MarshalBinary()));
  EXPECT_EQ(got.Name, "rp");
  EXPECT_EQ(got.ReplicaN, 4294967295);
  EXPECT_EQ(got.Duration, kDay);
  EXPECT_EQ(got.ShardGroupDuration, kHour);

  // The message carries only a duration, so the name and replica count set here must survive.
  RetentionPolicySpec partial{"keep", 2, std::nullopt, 0};
  ASSERT_FALSE(partial.UnmarshalBinary(*request.MarshalBinary()));
  EXPECT_EQ(partial.Name, "keep");
  EXPECT_EQ(partial.ReplicaN, 2);
  EXPECT_EQ(partial.Duration, -1);
}

TEST(RetentionPolicyEncodingTest, RoundTripAndListsKeptWhenAbsent) {
  RetentionPolicyInfo rp = Fixture().Databases[0].RetentionPolicies[0];
  RetentionPolicyInfo got;
  ASSERT_FALSE(got.UnmarshalBinary(*rp.MarshalBinary()));
  EXPECT_EQ(got, rp);

  // Decoded over the policy read above. The plain fields are replaced, but the message has no
  // groups, and UnmarshalList returns early on an empty list. Decode into a new record when old
  // groups must not remain.
  RetentionPolicyInfo bare = NewRetentionPolicyInfo("bare");
  ASSERT_FALSE(got.UnmarshalBinary(*bare.MarshalBinary()));
  EXPECT_EQ(got.Name, "bare");
  EXPECT_EQ(got.ShardGroups, rp.ShardGroups);  // no groups in the message: kept
  // A field tag with no length after it: parsing fails and the name stays as it was.
  EXPECT_FALSE(got.UnmarshalBinary("\x0a").ok());
  EXPECT_EQ(got.Name, "bare");
}

TEST(TimeTest, Encoding) {
  // The unset time and the epoch both encode as 0, so the difference is lost on writing and the
  // reader has to choose one meaning for each field.
  EXPECT_EQ(MarshalTime(UnsetTime()), 0);
  EXPECT_EQ(MarshalTime(Time::FromUnix(0, 0)), 0);
  EXPECT_EQ(MarshalTime(Time::FromUnixNano(kMaxNanos)), kMaxNanos);
  EXPECT_EQ(MarshalTime(Time::FromUnixNano(INT64_MIN)), INT64_MIN);
  // Far beyond what 64-bit nanoseconds hold: saturates rather than wrapping.
  EXPECT_EQ(MarshalTime(Time::FromUnixNano(kMaxNanos).Add(kHour)), kMaxNanos);
  EXPECT_EQ(UnmarshalTime(0), UnsetTime());
  EXPECT_EQ(UnmarshalTime(1), Time::FromUnix(0, 1));
  EXPECT_TRUE(UnmarshalTime(-1).Location().IsUTC());
  // The earliest time the format can hold. The year 1 of the unset time lies far outside that
  // range, which is why it needs 0 as a special value.
  EXPECT_EQ(UnmarshalTime(INT64_MIN).FormatRFC3339Nano(), "1677-09-21T00:12:43.145224192Z");
  EXPECT_EQ(UnsetTime().FormatRFC3339(), "0001-01-01T00:00:00Z");
}

// Fixes the names under which the schema is registered, which lookups by name depend on.
TEST(SchemaTest, Registration) {
  const google::protobuf::Descriptor* data = ::meta::Data::descriptor();
  EXPECT_EQ(data->full_name(), "meta.Data");
  EXPECT_EQ(data->file()->name(), "services/meta/internal/meta.proto");
  EXPECT_EQ(data->file()->package(), "meta");
  const google::protobuf::Descriptor* shard =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("meta.ShardInfo");
  ASSERT_NE(shard, nullptr);
  // Positions count from 0 in the order the messages are declared in the schema, so moving or
  // inserting a message earlier in it changes this number and the one for UserPrivilege.
  EXPECT_EQ(shard->index(), 6);
  // This mark is why ShardInfo::unmarshal switches off the deprecation warning around its read of
  // the older list.
  EXPECT_TRUE(shard->FindFieldByName("OwnerIDs")->options().deprecated());
  EXPECT_EQ(::meta::UserPrivilege::descriptor()->index(), 11);
  // Getters of absent fields and messages give zero values.
  ::meta::ShardGroupInfo empty;
  EXPECT_EQ(empty.truncatedat(), 0);
  EXPECT_EQ(::meta::Data().databases_size(), 0);
}

}  // namespace
}  // namespace rivezara::services::meta
