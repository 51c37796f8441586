// What each statement requires, as (admin, database, privilege).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "platform/time/test_cpu_time.h"
#include "rorozeze/admin.h"
#include "rorozeze/continuous_query.h"
#include "rorozeze/drop.h"
#include "rorozeze/parser.h"
#include "rorozeze/show.h"
#include "rorozeze/show_cardinality.h"
#include "rorozeze/subscription.h"
#include "rorozeze/test_statements.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {
namespace {

using namespace test_nodes;  // NOLINT

// Writes each entry as name:privilege in the order given, with admin: in front for an
// administrator and "" for an empty name. Nothing is sorted or merged, so a comparison also
// catches a changed order or a repeated entry.
std::string Text(const ExecutionPrivileges& ps) {
  std::string out;
  for (const auto& p : ps) {
    if (!out.empty()) out += ' ';
    out += p.Admin ? "admin:" : "";
    out += p.Name.empty() ? "\"\"" : p.Name;
    out += ':';
    out += String(p.Privilege);
  }
  return out;
}

// Holds a function that makes the statement, not the statement itself: the cases are copied out of
// an initializer list, and a unique_ptr cannot be copied.
struct PrivilegeCase {
  std::string_view name;
  // Lambdas may return a pointer to a concrete statement type; it is converted to StatementPtr on
  // return.
  std::function<StatementPtr()> make;
  std::string_view required;  // Text() of the requirements
};

// A statement that fails to give its requirements ends the loop, leaving the later cases
// unchecked; a mere mismatch is reported and the loop goes on.
void ExpectRequired(const std::vector<PrivilegeCase>& cases) {
  for (const auto& c : cases) {
    // The statement is gone at the end of this line, so the result has to own its names, which it
    // does as strings.
    auto required = c.make()->RequiredPrivileges();
    ASSERT_TRUE(required.ok()) << c.name << ": " << required.error().Text();
    EXPECT_EQ(Text(*required), c.required) << c.name;
  }
}

// What Text() gives for a single administrator entry that names no database.
constexpr std::string_view kAdmin = "admin:\"\":ALL PRIVILEGES";

// Leaves every field at its default and returns the base pointer, so that Make<T> can itself serve
// as the make function of a case.
template <class T>
StatementPtr Make() {
  return std::make_unique<T>();
}

// Returns the concrete type, so that callers can still set sources, exact and the like before it
// becomes a StatementPtr.
template <class T>
std::unique_ptr<T> OnDb(std::string db) {
  auto s = std::make_unique<T>();
  s->database = std::move(db);
  return s;
}

// ON db FROM the measurement db2..m.
template <class T>
std::unique_ptr<T> OnDbFrom(std::string db, std::string db2) {
  auto s = OnDb<T>(std::move(db));
  // With an empty db2 the source names no database and stands for the statement's own.
  s->sources = From(Meas(std::move(db2), "", "m"));
  return s;
}

TEST(PrivilegesTest, AdministratorOnly) {
  // The statements are default-built, so an administrator is required by the type alone, whatever
  // names are later filled in.
  ExpectRequired({
      {"create database", Make<CreateDatabaseStatement>, kAdmin},
      {"drop database", Make<DropDatabaseStatement>, kAdmin},
      {"create retention policy", Make<CreateRetentionPolicyStatement>, kAdmin},
      {"alter retention policy", Make<AlterRetentionPolicyStatement>, kAdmin},
      {"create user", Make<CreateUserStatement>, kAdmin},
      {"drop user", Make<DropUserStatement>, kAdmin},
      {"set password", Make<SetPasswordUserStatement>, kAdmin},
      {"grant", Make<GrantStatement>, kAdmin},
      {"grant admin", Make<GrantAdminStatement>, kAdmin},
      {"revoke", Make<RevokeStatement>, kAdmin},
      {"revoke admin", Make<RevokeAdminStatement>, kAdmin},
      {"kill query", Make<KillQueryStatement>, kAdmin},
      {"drop shard", Make<DropShardStatement>, kAdmin},
      {"drop measurement", Make<DropMeasurementStatement>, kAdmin},
      {"show grants", Make<ShowGrantsForUserStatement>, kAdmin},
      {"show stats", Make<ShowStatsStatement>, kAdmin},
      {"show diagnostics", Make<ShowDiagnosticsStatement>, kAdmin},
      {"show shard groups", Make<ShowShardGroupsStatement>, kAdmin},
      {"show shards", Make<ShowShardsStatement>, kAdmin},
      {"show subscriptions", Make<ShowSubscriptionsStatement>, kAdmin},
      {"show users", Make<ShowUsersStatement>, kAdmin},
      {"create subscription", Make<CreateSubscriptionStatement>, kAdmin},
      {"drop subscription", Make<DropSubscriptionStatement>, kAdmin},
  });
}

TEST(PrivilegesTest, DatabaseRights) {
  // A statement open to every user still lists one entry, NO PRIVILEGES on the default database,
  // and not an empty list. Changes such as dropping a retention policy need WRITE on the database
  // they name; the SHOW statements here that need a right need READ.
  ExpectRequired({
      {"show databases: every user", Make<ShowDatabasesStatement>, "\"\":NO PRIVILEGES"},
      {"show continuous queries", Make<ShowContinuousQueriesStatement>, "\"\":READ"},
      {"show queries", Make<ShowQueriesStatement>, "\"\":READ"},
      {"drop retention policy",
       [] { return std::make_unique<DropRetentionPolicyStatement>("rp", "db"); }, "db:WRITE"},
      {"drop continuous query",
       [] { return std::make_unique<DropContinuousQueryStatement>("cq", "db"); }, "db:WRITE"},
      {"show retention policies",
       [] { return std::make_unique<ShowRetentionPoliciesStatement>("db"); }, "db:READ"},
      {"show series on the default database", Make<ShowSeriesStatement>, "\"\":READ"},
      {"show tag keys", [] { return OnDb<ShowTagKeysStatement>("db"); }, "db:READ"},
      {"show field keys", [] { return OnDb<ShowFieldKeysStatement>("db"); }, "db:READ"},
      {"show measurements", [] { return OnDb<ShowMeasurementsStatement>("db"); }, "db:READ"},
      // The sources' databases are not consulted: the parser refuses them.
      {"drop series",
       [] {
         auto s = std::make_unique<DropSeriesStatement>();
         s->sources = From(Meas("db", "rp", "cpu"));
         return s;
       },
       "\"\":WRITE"},
      {"delete", Make<DeleteSeriesStatement>, "\"\":WRITE"},
  });
}

TEST(PrivilegesTest, SelectAndExplain) {
  // Reads come first, in the order of the sources, and the target's WRITE comes last. A subquery
  // adds the reads of its own sources at its place in the list, and EXPLAIN requires what its
  // SELECT requires. Two sources in db1 give two entries, unlike in the SHOW statements below,
  // where repeats are dropped.
  ExpectRequired({
      {"unnamed database", [] { return Select(Ref("v"), Meas("", "", "cpu")); }, "\"\":READ"},
      {"entries are not merged",
       [] { return Select(Ref("v"), Meas("db1", "", "a"), Meas("db1", "", "b")); },
       "db1:READ db1:READ"},
      {"into another database",
       [] {
         auto s = Select(Ref("v"), Meas("db1", "", "cpu"));
         s->target = std::make_unique<Target>(Meas("db2", "rp", "m"));
         return s;
       },
       "db1:READ db2:WRITE"},
      {"into the default database",
       [] {
         // Source and target both leave the database unnamed, yet two entries are needed because
         // one is a READ and the other a WRITE.
         auto s = Select(Ref("v"), Meas("", "", "cpu"));
         s->target = std::make_unique<Target>(Meas("", "", "m"));
         return s;
       },
       "\"\":READ \"\":WRITE"},
      {"subquery",
       [] {
         return Select(Ref("v"), Meas("", "", "cpu"),
                       Sub(Select(Ref("v"), Meas("db2", "", "mem"))));
       },
       "\"\":READ db2:READ"},
      {"explain",
       [] { return std::make_unique<ExplainStatement>(Select(Ref("v"), Meas("db", "", "cpu"))); },
       "db:READ"},
  });
}

// A FROM list may name any database: each one is checked besides the statement's own.
TEST(PrivilegesTest, ShowFromChecksEverySourceDatabase) {
  // The statement's own database comes first, then each further one the sources name. A source
  // without a database adds nothing, because it reads the statement's: ON db FROM secret..cpu, mem
  // gives db:READ secret:READ and no third entry.
  ExpectRequired({
      {"series from another database",
       [] {
         auto s = OnDb<ShowSeriesStatement>("db");
         s->sources = From(Meas("secret", "", "cpu"), Meas("", "", "mem"));
         return s;
       },
       "db:READ secret:READ"},
      {"tag keys",
       [] {
         // Without a database of its own the statement still asks for READ on the default one; the
         // named source does not replace that entry.
         auto s = OnDb<ShowTagKeysStatement>("");
         s->sources = From(Meas("secret", "", "cpu"));
         return s;
       },
       "\"\":READ secret:READ"},
      {"tag values",
       [] {
         auto s = OnDb<ShowTagValuesStatement>("db");
         // The measurement is a pattern but its database is a plain name, so it is checked like
         // any other.
         s->sources = From(MeasRegex("secret", "c.*"));
         return s;
       },
       "db:READ secret:READ"},
      {"field keys",
       [] {
         auto s = OnDb<ShowFieldKeysStatement>("db");
         s->sources = From(Meas("secret", "rp", "cpu"));
         return s;
       },
       "db:READ secret:READ"},
      {"measurements with measurement",
       [] {
         auto s = OnDb<ShowMeasurementsStatement>("db");
         // This statement has a single source instead of a list, and its database must be checked
         // all the same.
         s->source = Meas("secret", "", "cpu");
         return s;
       },
       "db:READ secret:READ"},
      {"tag key cardinality without FROM",
       [] {
         auto s = OnDb<ShowTagKeyCardinalityStatement>("db");
         s->exact = true;
         return s;
       },
       "db:READ"},
      {"tag key cardinality from another database",
       [] { return OnDbFrom<ShowTagKeyCardinalityStatement>("", "db2"); }, "\"\":READ db2:READ"},
      {"tag key cardinality: an unnamed source reads the statement's database",
       [] { return OnDbFrom<ShowTagKeyCardinalityStatement>("db", ""); }, "db:READ"},
      {"series cardinality, not exact",
       [] { return OnDbFrom<ShowSeriesCardinalityStatement>("db", "secret"); },
       "db:READ secret:READ"},
      {"measurement cardinality, exact",
       [] {
         auto s = OnDb<ShowMeasurementCardinalityStatement>("db");
         // Series cardinality above leaves exact unset and this case sets it; the source's
         // database is required either way.
         s->exact = true;
         s->sources = From(Meas("secret", "", "m"));
         return s;
       },
       "db:READ secret:READ"},
      {"field key cardinality", [] { return OnDb<ShowFieldKeyCardinalityStatement>("db"); },
       "db:READ"},
      {"tag values cardinality",
       [] { return OnDbFrom<ShowTagValuesCardinalityStatement>("db", "secret"); },
       "db:READ secret:READ"},
      {"repeats are left out, first occurrence kept",
       [] {
         auto s = OnDb<ShowSeriesStatement>("db");
         // Taken in turn: b and a are new, the second b repeats, the unnamed source and db both
         // mean the statement's database, and the last a differs just in its retention policy,
         // which plays no part. That leaves db, b, a, in order of first sight and not sorted.
         s->sources = From(Meas("b", "", "m"), Meas("a", "", "m"), Meas("b", "", "n"),
                           Meas("", "", "m"), Meas("db", "", "m"), Meas("a", "rp", "m"));
         return s;
       },
       "db:READ b:READ a:READ"},
  });
}

// SHOW SERIES ON db FROM db0..m, db1..m, ... with `databases` distinct databases.
std::unique_ptr<ShowSeriesStatement> ShowFromMany(int databases) {
  auto s = OnDb<ShowSeriesStatement>("db");
  s->sources = std::make_unique<Sources>();
  for (int i = 0; i < databases; ++i) {
    // The names differ from each other and from db, so nothing can be merged and the result must
    // have databases + 1 entries.
    s->sources->push_back(Meas("database" + std::to_string(i), "", "m"));
  }
  return s;
}

// The fastest of a few runs of RequiredPrivileges, which must list every database once.
std::chrono::nanoseconds TimeRequired(int databases) {
  // Built once, outside the timed function, so that making the sources is not measured.
  const auto s = ShowFromMany(databases);
  // Taking the fastest of five runs keeps a delay from other work on the machine out of the
  // comparison.
  return time::FastestRun(5, [&] {
    auto required = s->RequiredPrivileges();
    // The extra entry is the statement's own database. Checking the size shows that the timed call
    // did the whole job and did not stop early on an error.
    EXPECT_TRUE(required.ok() && required->size() == size_t(databases) + 1);
  });
}

// A long FROM list costs time in proportion to its length: eight times the databases take
// about eight to twelve times as long (a pairwise merge took sixty-four).
TEST(PrivilegesTest, LongFromListScalesLinearly) {
  // Large enough for growth with the square of the length to stand out: at 16000 databases it
  // would cost 64 times as much as at 2000.
  constexpr int kSmall = 2000;
  const auto small = TimeRequired(kSmall);
  const auto large = TimeRequired(8 * kSmall);
  // A factor of 25 lies well above the expected eight to twelve and well below sixty-four, so
  // timing noise should not fail the test while a pairwise merge would. The max keeps the bound
  // above zero if the short run measures as 0 ns.
  EXPECT_LT(large.count(), 25 * std::max<int64_t>(small.count(), 1))
      << "2000 databases: " << small.count() << " ns, 16000: " << large.count() << " ns";
}

// The database is fixed as db, so db in the expected texts below is the query's own.
std::unique_ptr<CreateContinuousQueryStatement> ContinuousQuery(
    std::unique_ptr<SelectStatement> select) {
  auto s = std::make_unique<CreateContinuousQueryStatement>();
  s->name = "cq";
  s->database = "db";
  s->source = std::move(select);
  return s;
}

// The target comes first, as INTO comes before FROM. Both parameters have the same type, so
// swapped arguments compile and only the expected READ and WRITE would show it.
std::unique_ptr<SelectStatement> SelectInto(std::unique_ptr<Measurement> target,
                                            std::unique_ptr<Measurement> from) {
  auto s = Select(Fn("mean", Ref("v")), std::move(from));
  s->target = std::make_unique<Target>(std::move(target));
  return s;
}

// A continuous query is checked for its database, its target and every database its
// SELECT reads; the databases it leaves unnamed are its own.
TEST(PrivilegesTest, ContinuousQueryChecksTargetAndSources) {
  // The order is READ on the query's own database, WRITE on the target's, then READ on any other
  // database the sources name. An unnamed target becomes db:WRITE here, where a plain SELECT would
  // give "":WRITE, and an unnamed source is already covered by db:READ.
  ExpectRequired({
      {"into another database",
       [] { return ContinuousQuery(SelectInto(Meas("other", "autogen", "m"), Meas("", "", "m"))); },
       "db:READ other:WRITE"},
      {"into its own database",
       [] { return ContinuousQuery(SelectInto(Meas("", "", "m"), Meas("", "", "cpu"))); },
       "db:READ db:WRITE"},
      {"reading another database",
       [] { return ContinuousQuery(SelectInto(Meas("", "", "m"), Meas("secret", "", "cpu"))); },
       "db:READ db:WRITE secret:READ"},
  });
}

// Starts from text, for a selection of the statements above, and so ties the fields the parser
// fills in to the requirements worked out from them. A database left out in the text, as in FROM
// cpu, must arrive as an empty name and not as a made-up default.
TEST(PrivilegesTest, OfParsedStatements) {
  const struct {
    std::string_view text, required;
  } cases[] = {
      {"SELECT * INTO db2.rp.m FROM db1..cpu", "db1:READ db2:WRITE"},
      {"EXPLAIN ANALYZE SELECT v FROM cpu, (SELECT v FROM db3..m)", "\"\":READ db3:READ"},
      {"SHOW TAG KEY EXACT CARDINALITY ON db", "db:READ"},
      {"SHOW SERIES ON db FROM secret..cpu, mem", "db:READ secret:READ"},
      {"SHOW MEASUREMENTS ON db WITH MEASUREMENT = secret..cpu", "db:READ secret:READ"},
      {"SHOW TAG VALUES FROM secret../c.*/ WITH KEY = host", "\"\":READ secret:READ"},
      {"CREATE CONTINUOUS QUERY cq ON db BEGIN SELECT mean(v) INTO other.autogen.m FROM "
       "secret..m GROUP BY time(1h) END",
       "db:READ other:WRITE secret:READ"},
      {"DROP SERIES FROM cpu WHERE host = 'a'", "\"\":WRITE"},
      {"DROP RETENTION POLICY rp ON db", "db:WRITE"},
      {"SHOW DATABASES", "\"\":NO PRIVILEGES"},
      {"GRANT READ ON db TO bob", kAdmin},
  };
  for (const auto& c : cases) {
    auto s = ParseStatement(c.text);
    ASSERT_TRUE(s.ok()) << c.text << ": " << s.error().Text();
    auto required = (*s)->RequiredPrivileges();
    ASSERT_TRUE(required.ok()) << c.text;
    EXPECT_EQ(Text(*required), c.required) << c.text;
  }
}

TEST(PrivilegesTest, InvalidSourceFails) {
  auto s = Select(Ref("v"), Meas("", "", "cpu"));
  // The first source is valid and the second is null. The whole call must fail: passing over the
  // null one would return a list that looks complete but leaves a source unchecked.
  s->sources->push_back(nullptr);
  auto required = s->RequiredPrivileges();
  ASSERT_FALSE(required.ok());
  EXPECT_EQ(required.error().Text(), "invalid source: <nil>");

  auto show = OnDb<ShowSeriesStatement>("db");
  // Hands the same list, null entry included, to a SHOW statement, which must refuse it too. The
  // SELECT has no sources after this and is not used again.
  show->sources = std::move(s->sources);
  EXPECT_FALSE(show->RequiredPrivileges().ok());
}

TEST(DefaultDatabaseTest, StatementsThatNameOne) {
  auto grant = std::make_unique<GrantStatement>();
  // A GRANT keeps its database in a field of another name, and DefaultDatabase has to find it
  // there.
  grant->on = "db";
  auto cq = std::make_unique<CreateContinuousQueryStatement>();
  cq->database = "db";
  // Filled by push_back inside a lambda called on the spot: an initializer list would need to copy
  // the unique_ptrs, and this way the finished vector can still be const.
  const std::vector<StatementPtr> naming = [&] {
    std::vector<StatementPtr> v;
    v.push_back(std::move(grant));
    v.push_back(std::move(cq));
    v.push_back(OnDb<ShowTagValuesCardinalityStatement>("db"));
    v.push_back(OnDb<CreateRetentionPolicyStatement>("db"));
    v.push_back(OnDb<ShowMeasurementsStatement>("db"));
    v.push_back(std::make_unique<DropRetentionPolicyStatement>("rp", "db"));
    return v;
  }();
  for (const auto& s : naming) {
    // The result is a pointer so that naming no database, which is null, differs from naming one.
    // It must be tested before the comparison below dereferences it.
    ASSERT_NE(s->DefaultDatabase(), nullptr) << s->String();
    EXPECT_EQ(*s->DefaultDatabase(), "db") << s->String();
  }
  // These types give null. For a SELECT, databases come in through its sources and target, not
  // through a name of its own.
  EXPECT_EQ(CreateDatabaseStatement().DefaultDatabase(), nullptr);
  EXPECT_EQ(SelectStatement().DefaultDatabase(), nullptr);
  EXPECT_EQ(ShowDatabasesStatement().DefaultDatabase(), nullptr);
}

}  // namespace
}  // namespace rivezara::rorozeze
