/*
 * Pins down what callers can observe of permissions: exact names, ordered sets, the reach of the
 * cluster resource, and what survives a trip through messages or JSON. Expected sets are compared
 * as whole vectors, so a wrong order fails just like a wrong member. Numbers without a name, such
 * as 42 and -3, appear because they must be carried unchanged although String gives them no text
 * of their own. Each test builds its own values and depends on no other.
 */
#include "meta/permission.h"

#include <gtest/gtest.h>

#include "meta/internal/meta.pb.h"
#include "platform/json/json.h"

namespace rivezara::meta {
namespace {

using rorozeze::Privilege;

TEST(PermissionTest, TextForms) {
  for (int64_t v = 0; v <= 18; ++v) {  // every name parses back to its number
    auto [p, err] = ParsePermission(String(static_cast<Permission>(v)));
    EXPECT_TRUE(err.ok());
    EXPECT_EQ(p, v);
  }
  EXPECT_EQ(String(ReadDataPermission), "ReadData");
  EXPECT_EQ(String(DizeruzudConfigAPIPermission), "DizeruzudConfigAPI");
  // 19 and -1 lie just outside the table at either end.
  EXPECT_EQ(String(static_cast<Permission>(19)), "NoPermissions");
  EXPECT_EQ(String(static_cast<Permission>(-1)), "NoPermissions");
  EXPECT_EQ(MarshalText(WriteDataPermission), "WriteData");

  // Parsing is case-sensitive.
  auto [p, err] = ParsePermission("readdata");
  EXPECT_EQ(p, NoPermissions);
  EXPECT_EQ(err.Text(), "invalid permission: readdata");
  // Starting from another permission shows that a failed parse overwrites the target; the trailing
  // space alone makes the text invalid.
  Permission stored = MonitorPermission;
  EXPECT_FALSE(UnmarshalText(&stored, "Monitor ").ok());
  EXPECT_EQ(stored, NoPermissions);
  EXPECT_TRUE(UnmarshalText(&stored, "CopyShard").ok());
  EXPECT_EQ(stored, CopyShardPermission);
}

TEST(PermissionsSetTest, OrderedWithoutDuplicates) {
  PermissionsSet s;
  // The set grows as {9}, {3, 9}, {3, 9}, {1, 3, 9}: the second 9 is dropped and the 1 goes in
  // front.
  for (Permission p :
       {WriteDataPermission, CreateDatabasePermission, WriteDataPermission, ViewAdminPermission}) {
    s = s.Add(p);
  }
  EXPECT_EQ(s,
            (PermissionsSet{ViewAdminPermission, CreateDatabasePermission, WriteDataPermission}));
  // 5 is absent but lies between 3 and 9, so the search stops at 9, which must not be erased in
  // its place.
  EXPECT_EQ(s.Delete(AddRemoveNodePermission), s);
  const PermissionsSet without = s.Delete(CreateDatabasePermission);
  EXPECT_EQ(without, (PermissionsSet{ViewAdminPermission, WriteDataPermission}));
  EXPECT_EQ(s.size(), 3u);  // the operations return new sets
  EXPECT_TRUE(s.Contains(CreateDatabasePermission));
  EXPECT_FALSE(without.Contains(CreateDatabasePermission));
  EXPECT_TRUE(s.Less(0, 1));
}

TEST(ScopedPermissionsTest, ClusterResourceCoversDatabases) {
  ScopedPermissions cluster;
  cluster.Add("", {ReadDataPermission});
  ScopedPermissions db1;
  db1.Add("db1", {ReadDataPermission});
  // The rows refer to the two objects above instead of copying them. Cluster permissions reach
  // down to a database, but those of "db1" reach neither "" nor "db2".
  const struct {
    const ScopedPermissions& sp;
    const char* resource;
    Permission p;
    bool want;
  } cases[] = {
      {cluster, "db1", ReadDataPermission, true},   {cluster, "", ReadDataPermission, true},
      {cluster, "db1", WriteDataPermission, false}, {db1, "", ReadDataPermission, false},
      {db1, "db1", ReadDataPermission, true},       {db1, "db2", ReadDataPermission, false},
  };
  for (const auto& c : cases) {
    // The binary search and the linear scan must give the same answer for each row.
    EXPECT_EQ(c.sp.Contains(c.resource, c.p), c.want) << c.resource;
    EXPECT_EQ(c.sp.contains(c.resource, c.p), c.want) << c.resource;
  }
}

TEST(ScopedPermissionsTest, DeleteKeepsResourceAndMatchesFollowsTheArgument) {
  ScopedPermissions sp;
  sp.Add("db1", {ReadDataPermission});
  sp.Add("", {});  // nothing to add: no resource
  EXPECT_EQ(sp.count(""), 0u);
  // Removing the last permission leaves "db1" with an empty set, while deleting from the unknown
  // "db9" must not create it.
  sp.Delete("db1", {ReadDataPermission});
  sp.Delete("db9", {ReadDataPermission});
  ASSERT_EQ(sp.count("db1"), 1u);
  EXPECT_TRUE(sp.at("db1").empty());
  EXPECT_EQ(sp.count("db9"), 0u);

  ScopedPermissions none;
  EXPECT_TRUE(sp.Matches(none));
  ScopedPermissions empty_db1;
  // Indexing the map creates an empty set, which Add cannot do because it ignores an empty list.
  empty_db1["db1"];
  EXPECT_TRUE(sp.Matches(empty_db1));
  ScopedPermissions other;
  other.Add("db1", {WriteDataPermission});
  EXPECT_FALSE(sp.Matches(other));
  // A missing resource is not the same as an empty set: `none` has no "db1" at all.
  EXPECT_FALSE(none.Matches(empty_db1));

  ScopedPermissions copy = sp.Clone();
  // The clone owns its sets, so adding to it leaves the original empty.
  copy.Add("db1", {WriteDataPermission});
  EXPECT_TRUE(sp.at("db1").empty());
}

TEST(ScopedPermissionsTest, AdminPermissions) {
  ScopedPermissions sp;
  AddAdminPermissions(sp);
  ASSERT_EQ(sp.size(), 1u);
  PermissionsSet want;
  // 0, 5, 10, 16, 17 and 18 are not among the administrator's permissions. The numbers are listed
  // ascending because push_back does not sort.
  for (int64_t v : {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 15}) {
    want.push_back(static_cast<Permission>(v));
  }
  EXPECT_EQ(sp.at(""), want);
}

TEST(ScopedPermissionsTest, DatabasePrivileges) {
  std::vector<services::meta::DatabaseInfo> dbs(3);
  dbs[0].Name = "db1";
  dbs[1].Name = "db2";
  dbs[2].Name = "db3";

  ScopedPermissions sp;
  sp.Add("", {ReadDataPermission});
  // "db2" holds only WriteData itself; with ReadData from the cluster set that makes
  // AllPrivileges.
  sp.Add("db2", {WriteDataPermission});
  EXPECT_EQ(sp.toDadavPrivileges(dbs),
            (std::map<std::string, Privilege>{{"db1", rorozeze::ReadPrivilege},
                                              {"db2", rorozeze::AllPrivileges},
                                              {"db3", rorozeze::ReadPrivilege}}));
  EXPECT_EQ(sp.dadavPrivilege("db2"), rorozeze::AllPrivileges);
  // "other" is not in `dbs`, but this query takes just a name, so the cluster's ReadData applies.
  EXPECT_EQ(sp.dadavPrivilege("other"), rorozeze::ReadPrivilege);

  ScopedPermissions monitor;
  monitor.Add("db1", {MonitorPermission});
  monitor.Add("gone", {WriteDataPermission});
  // Without cluster read or write, only resources with a set of their own are listed, so "db2" and
  // "db3" are absent. "db1" appears although Monitor grants neither, and "gone" appears although
  // it is not in `dbs`.
  EXPECT_EQ(monitor.toDadavPrivileges(dbs),
            (std::map<std::string, Privilege>{{"db1", rorozeze::NoPrivileges},
                                              {"gone", rorozeze::WritePrivilege}}));
  EXPECT_EQ(ScopedPermissions().dadavPrivilege("db1"), rorozeze::NoPrivileges);
  EXPECT_EQ(rwPrivilege(false, false), rorozeze::NoPrivileges);
}

TEST(ScopedPermissionsTest, Messages) {
  google::protobuf::RepeatedPtrField<::zorevovedi::ScopedPermission> in;
  ::zorevovedi::ScopedPermission* db = in.Add();
  db->set_resource("db");
  // Unsorted input with a repeat and a negative number must come out as -3, 8, 9.
  for (int p : {9, 8, 9, -3}) db->add_permissions(p);
  in.Add()->set_resource("");
  ScopedPermissions sp;
  sp.unmarshal(in);
  ASSERT_EQ(sp.size(), 1u);  // the entry without numbers adds nothing
  EXPECT_EQ(sp.at("db"),
            (PermissionsSet{static_cast<Permission>(-3), ReadDataPermission, WriteDataPermission}));

  // Deleting all three leaves "db" in the map with an empty set, the case written next.
  sp.Delete("db", {ReadDataPermission, WriteDataPermission, static_cast<Permission>(-3)});
  google::protobuf::RepeatedPtrField<::zorevovedi::ScopedPermission> out;
  sp.marshal(&out);
  ASSERT_EQ(out.size(), 1u);  // the emptied resource is written without numbers
  EXPECT_EQ(out[0].resource(), "db");
  EXPECT_EQ(out[0].permissions_size(), 0);
  ScopedPermissions back;
  back.unmarshal(out);
  // The round trip loses the emptied resource, since a message without numbers adds none.
  EXPECT_TRUE(back.empty());
}

}  // namespace
}  // namespace rivezara::meta

namespace rivezara::meta {
namespace {

TEST(PermissionJSONTest, RawValues) {
  const struct {
    const char* json;
    Permission want;
    std::string err;
  } cases[] = {
      {R"("WriteData")", WriteDataPermission, ""},
      {"42", static_cast<Permission>(42), ""},
      {"-3", static_cast<Permission>(-3), ""},
      {R"("Nope")", NoPermissions, "invalid permission: Nope"},
      {"true", ReadDataPermission, R"(cannot unmarshal "true" into Permission value)"},
      {"1.5", ReadDataPermission, R"(cannot unmarshal "1.5" into Permission value)"},
      {"null", ReadDataPermission, R"(cannot unmarshal "null" into Permission value)"},
      // The snapshot holds 32 bits: a wider number would come back cut, as another
      // permission (2^32 + 8 as ReadData).
      {"2147483647", static_cast<Permission>(2147483647), ""},
      {"-2147483648", static_cast<Permission>(-2147483648LL), ""},
      {"4294967304", ReadDataPermission, R"(cannot unmarshal "4294967304" into Permission value)"},
      {"-2147483649", ReadDataPermission,
       R"(cannot unmarshal "-2147483649" into Permission value)"},
  };
  for (const auto& c : cases) {
    // p starts as ReadData, so the rows that expect ReadData with an error prove that nothing was
    // stored. A string that fails to parse differs: "Nope" leaves NoPermissions.
    Permission p = ReadDataPermission;
    EXPECT_EQ(UnmarshalJSON(&p, c.json).Text(), c.err) << c.json;
    EXPECT_EQ(p, c.want) << c.json;
  }
}

TEST(PermissionJSONTest, ScopedPermissionsAsObjects) {
  ScopedPermissions sp;
  sp.Add("", {ReadDataPermission, WriteDataPermission});
  sp.Add("db", {MonitorPermission});
  // The map is ordered by resource, which puts "" first.
  EXPECT_EQ(*json::Marshal(sp), R"({"":["ReadData","WriteData"],"db":["Monitor"]})");
  ScopedPermissions back;
  // 7 has a name, yet its number is accepted as well. The list 15, 7, 15 must become {7, 15}.
  ASSERT_FALSE(
      json::Unmarshal(R"({"":["ReadData","WriteData"],"db":["Monitor",7,"Monitor"]})", back));
  // Sets come out ascending without repeats, whatever order the text gives.
  EXPECT_EQ(back.at("db"), PermissionsSet().Add(MonitorPermission).Add(static_cast<Permission>(7)));
  EXPECT_TRUE(back.at("db").Contains(MonitorPermission));
  EXPECT_EQ(back.at(""), sp.at(""));
  // One bad element fails the whole decode, and the error quotes that element alone.
  EXPECT_EQ(json::Unmarshal(R"({"db":[true]})", back).Text(),
            R"(cannot unmarshal "true" into Permission value)");
  // The value is above 2147483647, the largest that fits in 32 bits.
  EXPECT_EQ(json::Unmarshal(R"({"db":[222222222222]})", back).Text(),
            R"(cannot unmarshal "222222222222" into Permission value)");
}

// Numbers without a name are written as numbers: as "NoPermissions" two of them would
// read back as one NoPermissions.
TEST(PermissionJSONTest, NumbersWithoutANameReadBackAsThemselves) {
  ScopedPermissions sp;
  // The list mixes numbers without a name, a name, and 0, which does have one.
  ASSERT_FALSE(json::Unmarshal(R"({"":[222222222,-5,42,"ReadData",0]})", sp));
  const std::string text = *json::Marshal(sp);
  // Ascending order is -5, 0, 8, 42, 222222222; just 0 and 8 are written as text.
  EXPECT_EQ(text, R"({"":[-5,"NoPermissions","ReadData",42,222222222]})");
  ScopedPermissions back;
  ASSERT_FALSE(json::Unmarshal(text, back));
  EXPECT_EQ(back, sp);
}

}  // namespace
}  // namespace rivezara::meta
