// Canonical text of statements built by hand (the parser's round trips are in
// statement_roundtrip_test.cc).
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "rorozeze/admin.h"
#include "rorozeze/continuous_query.h"
#include "rorozeze/drop.h"
#include "rorozeze/show.h"
#include "rorozeze/show_cardinality.h"
#include "rorozeze/statement.h"
#include "rorozeze/subscription.h"
#include "rorozeze/test_statements.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {
namespace {

using namespace test_nodes;  // NOLINT

// Durations in these trees are counts of nanoseconds, so `600 * kSecond` is 600,000,000,000 and
// prints as 10m.
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kHour = 3600 * kSecond;

// One row: a builder and the exact text its tree must print. The lambdas return their own concrete
// pointer types, which std::function converts to StatementPtr, so rows of different statement
// classes fit one table.
struct TextCase {
  std::string_view name;
  std::function<StatementPtr()> make;
  std::string_view text;
};

void ExpectTexts(const std::vector<TextCase>& cases) {
  // Each tree lives only for its own comparison. EXPECT_EQ lets the remaining rows run after a
  // mismatch, and the row name says which one differed.
  for (const auto& c : cases) EXPECT_EQ(c.make()->String(), c.text) << c.name;
}

// Builds `SELECT mean(v) FROM cpu GROUP BY time(1h)` with the given fill, so the text after that
// prefix is the fill clause alone. The value is stored for every option, also for those that print
// none.
std::unique_ptr<SelectStatement> FillSelect(FillOption fill, Value value) {
  auto s = Select(Fn("mean", Ref("v")), Meas("", "", "cpu"));
  GroupBy(*s, Fn("time", Dur(kHour)));
  s->fill = fill;
  s->fill_value = std::move(value);
  return s;
}

// The trees are put together directly, so no parser is involved and a row can hold a bare SELECT
// with no fields or sources, which prints as `SELECT ` with its trailing space.
TEST(SelectTextTest, Clauses) {
  ExpectTexts({
      {"all clauses",
       [] {
         // Sets the clauses that follow FROM together to pin their order: WHERE, GROUP BY, fill,
         // ORDER BY, the four counts, then TZ.
         auto s = Select(Fn("mean", Ref("value")), Meas("", "", "cpu"));
         s->condition = Bin(Token::kEQ, Ref("host"), Str("a"));
         GroupBy(*s, Fn("time", Dur(600 * kSecond)));
         s->fill = FillOption::NoFill;
         s->sort_fields->push_back(std::make_unique<SortField>("time", false));
         s->limit = 10;
         s->offset = 2;
         s->slimit = 3;
         s->soffset = 4;
         s->location = *time::LoadZone("America/New_York");
         return s;
       },
       "SELECT mean(value) FROM cpu WHERE host = 'a' GROUP BY time(10m) fill(none) ORDER BY "
       "time DESC LIMIT 10 OFFSET 2 SLIMIT 3 SOFFSET 4 TZ('America/New_York')"},
      {"counts of 0 and below are absent",
       [] {
         auto s = Select(std::make_unique<Wildcard>(), Meas("", "", "cpu"));
         // A negative offset prints like zero: no OFFSET at all. The limit is left at its default
         // and is absent too.
         s->offset = -1;
         return s;
       },
       "SELECT * FROM cpu"},
      {"INTO keeping the source name, regex and subquery sources",
       [] {
         // The regex source has a database but no retention policy, and both dots stay:
         // `db../^c/`. With a single dot the database would read as a retention policy.
         auto s = Select(Ref("v"), MeasRegex("db", "^c"),
                         Sub(Select(Fn("max", Ref("v")), Meas("db", "rp", "mem"))));
         // A target measurement with an empty name prints as `:MEASUREMENT`, which keeps the name
         // of each source.
         s->target = std::make_unique<Target>(Meas("db", "rp", ""));
         return s;
       },
       "SELECT v INTO db.rp.:MEASUREMENT FROM db../^c/, (SELECT max(v) FROM db.rp.mem)"},
      {"no FROM list", [] { return std::make_unique<SelectStatement>(); }, "SELECT "},
      {"EXPLAIN ANALYZE",
       [] { return std::make_unique<ExplainStatement>(Select(Ref("v"), Meas("", "", "m")), true); },
       "EXPLAIN ANALYZE SELECT v FROM m"},
      {"EXPLAIN",
       [] { return std::make_unique<ExplainStatement>(Select(Ref("v"), Meas("", "", "m"))); },
       "EXPLAIN SELECT v FROM m"},
  });
}

TEST(SelectTextTest, FillForms) {
  // NullFill is the default and prints nothing. Small numbers are written out in full too: 1.5e-7
  // becomes 0.00000015. The largest signed 64-bit integer is about 9.2e18, so 1e20 lies above it
  // and ends in `.0`, while 1e6 lies below and prints without a point.
  const struct {
    FillOption fill;
    Value value;
    std::string_view text;
  } cases[] = {
      {FillOption::NullFill, {}, ""},
      {FillOption::NoFill, {}, " fill(none)"},
      {FillOption::PreviousFill, {}, " fill(previous)"},
      {FillOption::LinearFill, {}, " fill(linear)"},
      {FillOption::NumberFill, int64_t{0}, " fill(0)"},
      {FillOption::NumberFill, int64_t{-1}, " fill(-1)"},
      {FillOption::NumberFill, 1.5, " fill(1.5)"},
      {FillOption::NumberFill, -2.25, " fill(-2.25)"},
      // No exponent: the scanner reads "1e+06" as a duration.
      {FillOption::NumberFill, 1e6, " fill(1000000)"},
      {FillOption::NumberFill, 1.5e-7, " fill(0.00000015)"},
      {FillOption::NumberFill, 0.1, " fill(0.1)"},
      // Beyond the 64-bit integers a float keeps its point, or it would not read back.
      {FillOption::NumberFill, 1e20, " fill(100000000000000000000.0)"},
      {FillOption::NumberFill, std::string("x"), " fill()"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FillSelect(c.fill, c.value)->String(),
              "SELECT mean(v) FROM cpu GROUP BY time(1h)" + std::string(c.text))
        << c.text;
  }
}

// The operator and key are set separately and nothing here ties them together, so a caller must
// pair them: `IN` with a list, `=~` with a regex, `=` or `!=` with a string.
std::unique_ptr<ShowTagValuesStatement> TagValues(Token op, LiteralPtr key) {
  auto s = std::make_unique<ShowTagValuesStatement>();
  s->op = op;
  s->tag_key_expr = std::move(key);
  return s;
}

LiteralPtr KeyRegex(std::string_view pattern) {
  return std::make_unique<RegexLiteral>(*Regex::Compile(pattern));
}

// Serves the CARDINALITY forms through the members they inherit. For TAG VALUES the caller still
// has to set `op` and `tag_key_expr`, which the other forms lack.
template <class T>
std::unique_ptr<T> Cardinality(bool exact, std::string db) {
  auto s = std::make_unique<T>();
  s->exact = exact;
  s->database = std::move(db);
  return s;
}

// Statements built with their defaults print only their keywords, which shows that clauses are
// absent until a member is set: the bare `SHOW SERIES` has no ON, FROM, WHERE, ORDER BY or count.
TEST(ShowTextTest, Listings) {
  ExpectTexts({
      {"bare series", [] { return std::make_unique<ShowSeriesStatement>(); }, "SHOW SERIES"},
      {"series clauses",
       [] {
         auto s = std::make_unique<ShowSeriesStatement>();
         s->database = "db";
         s->sources = From(Meas("", "", "cpu"));
         s->condition = Bin(Token::kEQ, Ref("host"), Str("a"));
         s->limit = 10;
         return s;
       },
       "SHOW SERIES ON db FROM cpu WHERE host = 'a' LIMIT 10"},
      {"present but empty FROM",
       [] {
         auto s = std::make_unique<ShowSeriesStatement>();
         // A list that exists but has no entries still prints its keyword, giving `SHOW SERIES
         // FROM ` with a trailing space. The bare series row leaves the list unset and prints no
         // FROM; a printer that treated the two alike would break one of these rows.
         s->sources = std::make_unique<Sources>();
         return s;
       },
       "SHOW SERIES FROM "},
      {"tag keys with every count",
       [] {
         auto s = std::make_unique<ShowTagKeysStatement>();
         s->database = "my db";
         s->sort_fields->push_back(std::make_unique<SortField>("", true));
         s->limit = 1;
         s->offset = 2;
         s->slimit = 3;
         s->soffset = 4;
         return s;
       },
       "SHOW TAG KEYS ON \"my db\" ORDER BY ASC LIMIT 1 OFFSET 2 SLIMIT 3 SOFFSET 4"},
      {"tag values, name key",
       [] {
         // The key is held as a string literal but prints as an identifier, `host`, not as
         // `'host'`. That is why the keyword `select` gets double quotes in the next row.
         auto s = TagValues(Token::kEQ, std::make_unique<StringLiteral>("host"));
         s->sources = From(Meas("", "", "cpu"));
         s->condition = Bin(Token::kEQ, Ref("region"), Str("eu"));
         return s;
       },
       "SHOW TAG VALUES FROM cpu WITH KEY = host WHERE region = 'eu'"},
      {"tag values, keyword key is quoted",
       [] { return TagValues(Token::kNEQ, std::make_unique<StringLiteral>("select")); },
       "SHOW TAG VALUES WITH KEY != \"select\""},
      {"tag values, list key",
       [] {
         return TagValues(
             Token::kIN, std::make_unique<ListLiteral>(std::vector<std::string>{"host", "region"}));
       },
       "SHOW TAG VALUES WITH KEY IN (host, region)"},
      {"tag values, regex key", [] { return TagValues(Token::kEQREGEX, KeyRegex("ho.*")); },
       "SHOW TAG VALUES WITH KEY =~ /ho.*/"},
      {"field keys",
       [] {
         auto s = std::make_unique<ShowFieldKeysStatement>();
         s->database = "db";
         // The arguments are database, retention policy and name. With the database empty the
         // source prints as `rp.cpu`, independent of the `db` in the ON clause.
         s->sources = From(Meas("", "rp", "cpu"));
         s->offset = 5;
         return s;
       },
       "SHOW FIELD KEYS ON db FROM rp.cpu OFFSET 5"},
      {"measurements with a name",
       [] {
         auto s = std::make_unique<ShowMeasurementsStatement>();
         // No operator is set: the printer derives it from the source, `=` for a name here and
         // `=~` for the regex in the next row.
         s->source = Meas("", "", "cpu");
         return s;
       },
       "SHOW MEASUREMENTS WITH MEASUREMENT = cpu"},
      {"measurements with a regex, database quoted",
       [] {
         auto s = std::make_unique<ShowMeasurementsStatement>();
         // The hyphen keeps this from being a bare identifier, so it prints in double quotes.
         s->database = "my-db";
         s->source = MeasRegex("", "^c");
         s->limit = 5;
         return s;
       },
       "SHOW MEASUREMENTS ON \"my-db\" WITH MEASUREMENT =~ /^c/ LIMIT 5"},
      {"retention policies", [] { return std::make_unique<ShowRetentionPoliciesStatement>("db"); },
       "SHOW RETENTION POLICIES ON db"},
      {"stats", [] { return std::make_unique<ShowStatsStatement>(); }, "SHOW STATS"},
      {"stats for a module", [] { return std::make_unique<ShowStatsStatement>("it's"); },
       "SHOW STATS FOR 'it\\'s'"},
      {"diagnostics", [] { return std::make_unique<ShowDiagnosticsStatement>("build"); },
       "SHOW DIAGNOSTICS FOR 'build'"},
      {"grants", [] { return std::make_unique<ShowGrantsForUserStatement>("bob"); },
       "SHOW GRANTS FOR bob"},
      {"continuous queries", [] { return std::make_unique<ShowContinuousQueriesStatement>(); },
       "SHOW CONTINUOUS QUERIES"},
      {"databases", [] { return std::make_unique<ShowDatabasesStatement>(); }, "SHOW DATABASES"},
      {"queries", [] { return std::make_unique<ShowQueriesStatement>(); }, "SHOW QUERIES"},
      {"shard groups", [] { return std::make_unique<ShowShardGroupsStatement>(); },
       "SHOW SHARD GROUPS"},
      {"shards", [] { return std::make_unique<ShowShardsStatement>(); }, "SHOW SHARDS"},
      {"subscriptions", [] { return std::make_unique<ShowSubscriptionsStatement>(); },
       "SHOW SUBSCRIPTIONS"},
      {"users", [] { return std::make_unique<ShowUsersStatement>(); }, "SHOW USERS"},
  });
}

// Apart from the TAG VALUES key, the forms differ only in their keywords. EXACT stands before the
// word CARDINALITY and the clauses after it.
TEST(ShowTextTest, Cardinality) {
  ExpectTexts({
      {"series", [] { return Cardinality<ShowSeriesCardinalityStatement>(false, ""); },
       "SHOW SERIES CARDINALITY"},
      {"series exact with clauses",
       [] {
         auto s = Cardinality<ShowSeriesCardinalityStatement>(true, "db");
         s->sources = From(Meas("", "", "cpu"));
         s->condition = Bin(Token::kEQ, Ref("host"), Str("a"));
         // The dimension list exists from construction, so an entry can be added without creating
         // it; while it is empty, no GROUP BY prints.
         s->dimensions->push_back(std::make_unique<Dimension>(Ref("host")));
         s->limit = 1;
         s->offset = 2;
         return s;
       },
       "SHOW SERIES EXACT CARDINALITY ON db FROM cpu WHERE host = 'a' GROUP BY host LIMIT 1 "
       "OFFSET 2"},
      {"measurement exact",
       [] { return Cardinality<ShowMeasurementCardinalityStatement>(true, ""); },
       "SHOW MEASUREMENT EXACT CARDINALITY"},
      {"tag key", [] { return Cardinality<ShowTagKeyCardinalityStatement>(false, "db"); },
       "SHOW TAG KEY CARDINALITY ON db"},
      {"field key exact", [] { return Cardinality<ShowFieldKeyCardinalityStatement>(true, ""); },
       "SHOW FIELD KEY EXACT CARDINALITY"},
      {"tag values",
       [] {
         auto s = Cardinality<ShowTagValuesCardinalityStatement>(true, "");
         s->sources = From(Meas("", "", "cpu"));
         s->op = Token::kEQ;
         s->tag_key_expr = std::make_unique<StringLiteral>("host");
         return s;
       },
       "SHOW TAG VALUES EXACT CARDINALITY FROM cpu WITH KEY = host"},
  });
}

TEST(AdminTextTest, DatabasesPoliciesUsers) {
  ExpectTexts({
      {"create database with options",
       [] {
         auto s = std::make_unique<CreateDatabaseStatement>();
         s->name = "db";
         // Turns on the WITH part. The 72 hours below print as 72h0m0s, not as 3d, and the shard
         // duration is left unset and so is missing from the text.
         s->retention_policy_create = true;
         s->retention_policy_duration = 72 * kHour;
         s->retention_policy_replication = 2;
         s->retention_policy_name = "rp";
         return s;
       },
       "CREATE DATABASE db WITH DURATION 72h0m0s REPLICATION 2 NAME rp"},
      {"create database, bare WITH and shard duration",
       [] {
         auto s = std::make_unique<CreateDatabaseStatement>();
         s->name = "db";
         s->retention_policy_create = true;
         // 90 seconds split into one minute and 30 seconds, 1m30s. Duration, replication and name
         // are unset, so SHARD DURATION follows WITH directly.
         s->retention_policy_shard_group_duration = 90 * kSecond;
         return s;
       },
       "CREATE DATABASE db WITH SHARD DURATION 1m30s"},
      // A fraction of a second has no hms form that reads back: the exact unit is used.
      {"create database, durations below a second",
       [] {
         auto s = std::make_unique<CreateDatabaseStatement>();
         s->name = "db";
         s->retention_policy_create = true;
         // 1500 nanoseconds are 1.5 microseconds, so the text falls back to whole nanoseconds. The
         // shard duration below is 1.5 seconds and prints as 1500ms for the same reason.
         s->retention_policy_duration = 1500;
         s->retention_policy_shard_group_duration = 1500 * 1'000'000;
         return s;
       },
       "CREATE DATABASE db WITH DURATION 1500ns SHARD DURATION 1500ms"},
      {"create database, no WITH",
       [] {
         auto s = std::make_unique<CreateDatabaseStatement>();
         // Without `retention_policy_create` there is no WITH part. The name is a keyword and
         // prints in double quotes.
         s->name = "select";
         return s;
       },
       "CREATE DATABASE \"select\""},
      {"drop database", [] { return std::make_unique<DropDatabaseStatement>("my.db"); },
       "DROP DATABASE \"my.db\""},
      {"create retention policy",
       [] {
         auto s = std::make_unique<CreateRetentionPolicyStatement>();
         s->name = "rp";
         s->database = "db";
         // 168 hours make exactly one week and 24 hours one day, so these print as 1w and 1d;
         // CREATE DATABASE would write hours, minutes and seconds.
         s->duration = 7 * 24 * kHour;
         s->replication = 1;
         s->shard_group_duration = 24 * kHour;
         s->default_ = true;
         return s;
       },
       "CREATE RETENTION POLICY rp ON db DURATION 1w REPLICATION 1 SHARD DURATION 1d DEFAULT"},
      {"create retention policy, infinite",
       [] {
         auto s = std::make_unique<CreateRetentionPolicyStatement>();
         s->name = "rp";
         s->database = "db";
         // The duration keeps its default and still prints, as `DURATION 0s`, while the unset
         // shard duration is left out.
         s->replication = 3;
         return s;
       },
       "CREATE RETENTION POLICY rp ON db DURATION 0s REPLICATION 3"},
      {"alter retention policy, default only",
       [] {
         auto s = std::make_unique<AlterRetentionPolicyStatement>();
         s->name = "rp";
         s->database = "db";
         s->default_ = true;
         return s;
       },
       "ALTER RETENTION POLICY rp ON db DEFAULT"},
      {"alter retention policy, every option",
       [] {
         auto s = std::make_unique<AlterRetentionPolicyStatement>();
         s->name = "default";
         s->database = "db";
         // An assigned zero differs from an unset option: it prints `DURATION 0s`, whereas the row
         // above, which sets only the default flag, prints no DURATION. The printer must test
         // whether a value is present, not whether it is nonzero.
         s->duration = 0;
         s->replication = 2;
         s->shard_group_duration = 0;
         return s;
       },
       "ALTER RETENTION POLICY \"default\" ON db DURATION 0s REPLICATION 2 SHARD DURATION 0s"},
      {"drop retention policy",
       [] { return std::make_unique<DropRetentionPolicyStatement>("rp", "db"); },
       "DROP RETENTION POLICY rp ON db"},
      {"create user",
       [] {
         auto s = std::make_unique<CreateUserStatement>();
         s->name = "bob";
         s->password = "s3cret";
         return s;
       },
       "CREATE USER bob WITH PASSWORD [REDACTED]"},
      {"create admin user",
       [] {
         auto s = std::make_unique<CreateUserStatement>();
         s->name = "bob";
         s->password = "s3cret";
         s->admin = true;
         return s;
       },
       "CREATE USER bob WITH PASSWORD [REDACTED] WITH ALL PRIVILEGES"},
      {"set password",
       [] {
         auto s = std::make_unique<SetPasswordUserStatement>();
         s->name = "bob";
         s->password = "s3cret";
         return s;
       },
       "SET PASSWORD FOR bob = [REDACTED]"},
      {"drop user", [] { return std::make_unique<DropUserStatement>("bob"); }, "DROP USER bob"},
  });
}

// Works for grants and revokes alike because both have the same three members; the class decides
// between `TO` and `FROM` before the user.
template <class T>
std::unique_ptr<T> Grant(Privilege p) {
  auto s = std::make_unique<T>();
  s->privilege = p;
  s->on = "db";
  s->user = "bob";
  return s;
}

TEST(AdminTextTest, GrantsAndQueries) {
  ExpectTexts({
      {"grant read", [] { return Grant<GrantStatement>(ReadPrivilege); },
       "GRANT READ ON db TO bob"},
      {"grant all", [] { return Grant<GrantStatement>(AllPrivileges); },
       "GRANT ALL PRIVILEGES ON db TO bob"},
      {"revoke write", [] { return Grant<RevokeStatement>(WritePrivilege); },
       "REVOKE WRITE ON db FROM bob"},
      {"grant admin", [] { return std::make_unique<GrantAdminStatement>("bob"); },
       "GRANT ALL PRIVILEGES TO bob"},
      {"revoke admin", [] { return std::make_unique<RevokeAdminStatement>("bob"); },
       "REVOKE ALL PRIVILEGES FROM bob"},
      {"kill query",
       [] {
         auto s = std::make_unique<KillQueryStatement>();
         s->query_id = 42;
         return s;
       },
       "KILL QUERY 42"},
      {"kill query on a host",
       [] {
         auto s = std::make_unique<KillQueryStatement>();
         // The largest unsigned 64-bit id, 2^64 - 1, prints in full; passing through a signed type
         // would turn it into -1. The host is quoted because of its colon.
         s->query_id = std::numeric_limits<uint64_t>::max();
         s->host = "node1:8088";
         return s;
       },
       "KILL QUERY 18446744073709551615 ON \"node1:8088\""},
  });
}

// Hourly mean of `m` written into `t`. Passing 0 for an interval leaves it out: with both at 0 the
// RESAMPLE clause is gone, and `(kHour, 0)` prints `RESAMPLE EVERY 1h` without FOR.
std::unique_ptr<CreateContinuousQueryStatement> ContinuousQuery(int64_t every, int64_t for_) {
  auto s = std::make_unique<CreateContinuousQueryStatement>();
  s->name = "cq";
  s->database = "db";
  s->source = Select(Fn("mean", Ref("v")), Meas("", "", "m"));
  s->source->target = std::make_unique<Target>(Meas("", "", "t"));
  GroupBy(*s->source, Fn("time", Dur(kHour)));
  s->resample_every = every;
  s->resample_for = for_;
  return s;
}

TEST(OtherTextTest, ContinuousQueriesSubscriptionsAndRemovals) {
  ExpectTexts({
      {"continuous query", [] { return ContinuousQuery(0, 0); },
       "CREATE CONTINUOUS QUERY cq ON db BEGIN SELECT mean(v) INTO t FROM m GROUP BY time(1h) "
       "END"},
      {"resample every", [] { return ContinuousQuery(kHour, 0); },
       "CREATE CONTINUOUS QUERY cq ON db RESAMPLE EVERY 1h BEGIN SELECT mean(v) INTO t FROM m "
       "GROUP BY time(1h) END"},
      {"resample every and for", [] { return ContinuousQuery(kHour, 2 * kHour); },
       "CREATE CONTINUOUS QUERY cq ON db RESAMPLE EVERY 1h FOR 2h BEGIN SELECT mean(v) INTO t "
       "FROM m GROUP BY time(1h) END"},
      {"drop continuous query",
       [] { return std::make_unique<DropContinuousQueryStatement>("cq", "db"); },
       "DROP CONTINUOUS QUERY cq ON db"},
      {"create subscription",
       [] {
         auto s = std::make_unique<CreateSubscriptionStatement>();
         s->name = "s";
         s->database = "db";
         s->retention_policy = "rp";
         s->mode = "ANY";
         // Destinations print as single-quoted strings, so the apostrophe in the second is
         // escaped; the mode prints bare ahead of them.
         s->destinations = {"udp://h1:9090", "udp://it's:9090"};
         return s;
       },
       "CREATE SUBSCRIPTION s ON db.rp DESTINATIONS ANY 'udp://h1:9090', 'udp://it\\'s:9090'"},
      {"drop subscription",
       [] {
         auto s = std::make_unique<DropSubscriptionStatement>();
         s->name = "s";
         s->database = "db";
         s->retention_policy = "rp";
         return s;
       },
       "DROP SUBSCRIPTION s ON db.rp"},
      {"drop series",
       [] {
         auto s = std::make_unique<DropSeriesStatement>();
         s->sources = From(Meas("", "", "cpu"));
         s->condition = Bin(Token::kEQ, Ref("host"), Str("a"));
         return s;
       },
       "DROP SERIES FROM cpu WHERE host = 'a'"},
      {"delete",
       [] {
         auto s = std::make_unique<DeleteSeriesStatement>();
         // No sources are set, so there is no FROM and WHERE follows DELETE directly.
         s->condition = Bin(Token::kLT, Ref("time"), Int(5));
         return s;
       },
       "DELETE WHERE time < 5"},
      {"drop shard", [] { return std::make_unique<DropShardStatement>(7); }, "DROP SHARD 7"},
      {"drop measurement", [] { return std::make_unique<DropMeasurementStatement>("cpu"); },
       "DROP MEASUREMENT cpu"},
  });
}

TEST(QueryTextTest, StatementsJoined) {
  Query q;
  // A new query has an empty statement list, not a null one, so it prints as empty text.
  EXPECT_EQ(q.String(), "");
  q.statements->push_back(std::make_unique<ShowDatabasesStatement>());
  EXPECT_EQ(q.String(), "SHOW DATABASES");
  q.statements->push_back(std::make_unique<DropShardStatement>(1));
  // The separator stands between statements only: none follows the last.
  EXPECT_EQ(q.String(), "SHOW DATABASES;\nDROP SHARD 1");
}

}  // namespace
}  // namespace rivezara::rorozeze
