// Statements read through the dispatch tree: the trees built, and every error with its
// expected list and position.
#include <gtest/gtest.h>

#include <string>

#include "rorozeze/admin.h"
#include "rorozeze/continuous_query.h"
#include "rorozeze/drop.h"
#include "rorozeze/language.h"
#include "rorozeze/parser.h"
#include "rorozeze/select.h"
#include "rorozeze/show.h"
#include "rorozeze/show_cardinality.h"
#include "rorozeze/subscription.h"

namespace rivezara::rorozeze {
namespace {

// A query accepted by mistake comes back as "ok: " and its printed form, so the failed comparison
// shows what was parsed.
std::string QueryError(std::string_view text) {
  auto q = ParseQuery(text);
  return q.ok() ? "ok: " + (*q)->String() : q.error().Text();
}

// Parses one statement and hands it over as T. A parse error or a wrong type records a failure and
// gives null, so a test that dereferences the result at once relies on the parse having worked.
template <class T>
std::unique_ptr<T> Parsed(std::string_view text) {
  auto s = ParseStatement(text);
  EXPECT_TRUE(s.ok()) << text << ": " << s.error().Text();
  if (!s.ok()) return nullptr;
  auto* raw = (*s)->As<T>();
  EXPECT_NE(raw, nullptr) << text;
  if (raw == nullptr) return nullptr;
  // Ownership is given up after the cast has succeeded; on the null path above, the result still
  // owns the statement and frees it.
  s->release();
  return std::unique_ptr<T>(raw);
}

// Every prefix of the dispatch tree that stops short, with the keywords it accepts in the
// grammar's order.
TEST(DispatchTreeTest, ExpectedListsFollowTheGrammar) {
  // Used by the cases that fail on the first token. The order is that of registration, so moving a
  // root statement in the tree changes this text.
  const std::string kRoot =
      "SELECT, DELETE, SHOW, CREATE, DROP, EXPLAIN, GRANT, REVOKE, ALTER, SET, KILL";
  // Positions count from one. An end of input right after a word is reported two past its last
  // character: SHOW has four letters and gives char 6. The last case checks line counting and
  // lower-case keywords: on its second line two blanks, show and a tab fill chars 1 to 7, so foo
  // is at char 8.
  const struct {
    const char* text;
    std::string want;
  } cases[] = {
      {"FOO", "found FOO, expected " + kRoot + " at line 1, char 1"},
      {"", "found EOF, expected " + kRoot + " at line 1, char 1"},
      {"SHOW",
       "found EOF, expected CONTINUOUS, DATABASES, DIAGNOSTICS, FIELD, GRANTS, MEASUREMENT, "
       "MEASUREMENTS, QUERIES, RETENTION, SERIES, SHARD, SHARDS, STATS, SUBSCRIPTIONS, TAG, "
       "USERS at line 1, char 6"},
      {"SHOW CONTINUOUS x", "found x, expected QUERIES at line 1, char 17"},
      {"SHOW FIELD x", "found x, expected KEY, KEYS at line 1, char 12"},
      {"SHOW GRANTS x", "found x, expected FOR at line 1, char 13"},
      {"SHOW MEASUREMENT foo", "found foo, expected EXACT, CARDINALITY at line 1, char 18"},
      {"SHOW RETENTION x", "found x, expected POLICIES at line 1, char 16"},
      {"SHOW SHARD x", "found x, expected GROUPS at line 1, char 12"},
      {"SHOW TAG x", "found x, expected KEY, KEYS, VALUES at line 1, char 10"},
      {"CREATE x",
       "found x, expected CONTINUOUS, DATABASE, USER, RETENTION, SUBSCRIPTION at line 1, char 8"},
      {"CREATE CONTINUOUS x", "found x, expected QUERY at line 1, char 19"},
      {"CREATE RETENTION x", "found x, expected POLICY at line 1, char 18"},
      {"DROP x",
       "found x, expected CONTINUOUS, DATABASE, MEASUREMENT, RETENTION, SERIES, SHARD, "
       "SUBSCRIPTION, USER at line 1, char 6"},
      {"DROP CONTINUOUS x", "found x, expected QUERY at line 1, char 17"},
      {"DROP RETENTION x", "found x, expected POLICY at line 1, char 16"},
      {"ALTER POLICY", "found POLICY, expected RETENTION at line 1, char 7"},
      {"ALTER RETENTION x", "found x, expected POLICY at line 1, char 17"},
      {"SET x", "found x, expected PASSWORD at line 1, char 5"},
      {"SET PASSWORD =", "found =, expected FOR at line 1, char 14"},
      {"KILL x", "found x, expected QUERY at line 1, char 6"},
      {"\n  show\tfoo",
       "found foo, expected CONTINUOUS, DATABASES, DIAGNOSTICS, FIELD, GRANTS, "
       "MEASUREMENT, MEASUREMENTS, QUERIES, RETENTION, SERIES, SHARD, SHARDS, "
       "STATS, SUBSCRIPTIONS, TAG, USERS at line 2, char 8"},
  };
  for (const auto& c : cases) {
    auto s = ParseStatement(c.text);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().Text(), c.want) << c.text;
  }
  // Keywords match in lower case as well, on a path that reaches a handler.
  EXPECT_NE(Parsed<ShowDatabasesStatement>("show databases"), nullptr);
}

// A token at one level leads either to a handler or to a group. The test registers each
// combination that breaks this and then checks that legal registration still works.
TEST(DispatchTreeTest, RegistrationConflictsAreFatal) {
  ParseTree t;
  t.Handle(Token::kSELECT,
           [](Parser&) -> errors::Result<StatementPtr> { return errors::Error::New("x"); });
  // A death test runs its statement in a child process, so the failed registrations leave t
  // unchanged here; the key list checked below depends on that.
  EXPECT_DEATH(t.Handle(Token::kSELECT, nullptr), "conflict for token SELECT");
  // The conflict is found at the first token of the path, before FROM is looked at.
  EXPECT_DEATH(t.Group({Token::kSELECT, Token::kFROM}), "conflict for token SELECT");
  ParseTree& show = t.Group({Token::kSHOW});
  EXPECT_DEATH(t.Handle(Token::kSHOW, nullptr), "conflict for token SHOW");
  // A null handler can be registered as long as nothing dispatches to it, which this test does not
  // do.
  show.Handle(Token::kSHARDS, nullptr);
  // Compares addresses: a second request for SHOW must return the same node and not a fresh group
  // that would lose the handlers already added.
  EXPECT_EQ(&t.Group({Token::kSHOW}), &show);
  // Keys come in the order of registration and cover just this level, so SHARDS under SHOW is
  // absent.
  EXPECT_EQ(t.Keys(), (std::vector<std::string>{"SELECT", "SHOW"}));
  // A clone must keep the same keys in the same order, or its expected lists would differ from the
  // original tree's.
  EXPECT_EQ(t.Clone()->Keys(), t.Keys());
}

TEST(ParseQueryTest, Separators) {
  // Empty statements, line comments and block comments add nothing, so this text parses to a query
  // with an empty list and not to an error.
  auto empty = ParseQuery(" ;; -- nothing\n/* here */ ;");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE((*empty)->statements->empty());
  // Leading, trailing and doubled semicolons are allowed around real statements, and a line break
  // may follow one.
  auto two = ParseQuery(";;SELECT v FROM m;\nSHOW DATABASES;");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ((*two)->statements->size(), 2U);
  // Two statements need a semicolon between them. The cases after this one use the same error for
  // clauses out of order: the parser ends the statement at the late clause and then finds no
  // separator.
  EXPECT_EQ(QueryError("SHOW DATABASES SHOW USERS"), "found SHOW, expected ; at line 1, char 16");
  // ORDER BY has to come before LIMIT, so the statement ends after "10" and ORDER at char 28 is
  // left over.
  EXPECT_EQ(QueryError("SELECT * FROM cpu LIMIT 10 ORDER BY time DESC"),
            "found ORDER, expected ; at line 1, char 28");
  // SHOW FIELD KEYS takes no condition at all, wherever WHERE stands.
  EXPECT_EQ(QueryError("SHOW FIELD KEYS WHERE x = 1"),
            "found WHERE, expected ; at line 1, char 17");
  EXPECT_EQ(QueryError("SHOW TAG KEYS SLIMIT 2 LIMIT 1"),
            "found LIMIT, expected ; at line 1, char 24");
  // NAME is the last option of the WITH list, so a DURATION after it is not read.
  EXPECT_EQ(QueryError("CREATE DATABASE db WITH NAME rp1 DURATION 1d"),
            "found DURATION, expected ; at line 1, char 34");
  // In CREATE RETENTION POLICY the shard duration has to stand before DEFAULT.
  EXPECT_EQ(QueryError("CREATE RETENTION POLICY rp ON db DURATION 1d REPLICATION 1 DEFAULT SHARD "
                       "DURATION 1h"),
            "found SHARD, expected ; at line 1, char 68");
}

TEST(SelectParseTest, Records) {
  auto raw = Parsed<SelectStatement>("SELECT value, DISTINCT v FROM cpu");
  // DISTINCT v is not a function call, so the query stays raw; the loop below has distinct(value),
  // which is one.
  EXPECT_TRUE(raw->is_raw_query);
  for (const char* text : {"SELECT mean(value) FROM cpu", "SELECT value + abs(x) FROM cpu",
                           "SELECT distinct(value) FROM cpu"}) {
    EXPECT_FALSE(Parsed<SelectStatement>(text)->is_raw_query) << text;
  }
  // One statement with every clause in the grammar's order, so that a clause that swallows or
  // skips a token upsets the ones after it. The checks below follow the text from left to right.
  auto s = Parsed<SelectStatement>(
      "SELECT mean(v) AS m INTO db.rp.:MEASUREMENT FROM cpu, rp.mem, db.rp.disk, db..net, /c.*/, "
      "db.rp./d/, (SELECT v FROM x) WHERE a = 1 GROUP BY time(1m), /t/, host fill(-1) ORDER BY "
      "time DESC LIMIT 99999999999999999999 OFFSET 2 SLIMIT 3 SOFFSET 4 tz('Europe/Paris')");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ((*s->fields)[0]->alias, "m");
  EXPECT_EQ(s->target->measurement->database, "db");
  EXPECT_EQ(s->target->measurement->retention_policy, "rp");
  // The :MEASUREMENT form is recorded as an empty name, while the database and policy given before
  // it are kept.
  EXPECT_EQ(s->target->measurement->name, "");
  EXPECT_TRUE(s->target->measurement->is_target);
  const auto& src = *s->sources;
  ASSERT_EQ(src.size(), 7U);
  const auto m = [&](size_t i) { return src[i]->As<Measurement>(); };
  EXPECT_EQ(m(0)->name, "cpu");
  EXPECT_EQ(m(1)->retention_policy, "rp");
  EXPECT_EQ(m(1)->name, "mem");
  EXPECT_EQ(m(2)->database, "db");
  EXPECT_EQ(m(3)->database, "db");
  // In db..net the middle segment is present but empty, so the database is still the first of
  // three parts and not the policy of two.
  EXPECT_EQ(m(3)->retention_policy, "");
  EXPECT_EQ(m(3)->name, "net");
  EXPECT_NE(m(4)->regex, nullptr);
  EXPECT_EQ(m(5)->database, "db");
  EXPECT_EQ(m(5)->retention_policy, "rp");
  // A regex can follow a database and policy, and the pattern then takes the place of the name.
  EXPECT_NE(m(5)->regex, nullptr);
  EXPECT_TRUE(src[6]->Is<SubQuery>());
  EXPECT_EQ(s->dimensions->size(), 3U);
  EXPECT_EQ(s->fill, FillOption::NumberFill);
  // The sign is folded into the number, and a whole number stays an int64_t in the variant and
  // does not turn into a double.
  EXPECT_EQ(std::get<int64_t>(s->fill_value), -1);
  EXPECT_EQ(s->sort_fields->size(), 1U);
  EXPECT_FALSE((*s->sort_fields)[0]->ascending);
  // The 20-digit limit in the text is beyond int64 and is cut to the highest value, not refused or
  // wrapped.
  EXPECT_EQ(s->limit, INT64_MAX);
  EXPECT_EQ(s->offset, 2);
  EXPECT_EQ(s->slimit, 3);
  EXPECT_EQ(s->soffset, 4);
  ASSERT_TRUE(s->location.has_value());
  EXPECT_EQ(s->location->Name(), "Europe/Paris");
  // EXPLAIN keeps the target of the query it wraps; INTO is optional there, not forbidden.
  auto e = Parsed<ExplainStatement>("EXPLAIN ANALYZE SELECT * INTO x FROM y");
  EXPECT_TRUE(e->analyze);
  EXPECT_NE(e->statement->target, nullptr);
  // The fill name is matched without regard to case, and previous is a word, not a number.
  auto fills = Parsed<SelectStatement>("SELECT mean(v) FROM m GROUP BY time(1m) FILL(previous)");
  EXPECT_EQ(fills->fill, FillOption::PreviousFill);
  // A condition alone is enough for DELETE, and the missing FROM leaves a null list, not an empty
  // one.
  auto del = Parsed<DeleteSeriesStatement>("DELETE WHERE host = 'a'");
  EXPECT_EQ(del->sources, nullptr);
  EXPECT_NE(del->condition, nullptr);
}

struct ErrorCase {
  const char* text;
  const char* want;
};

// Each text must fail with exactly the given message. The ASSERT ends this helper at the first
// text that parses, so later cases of the same table are not run then, whereas a wrong message
// lets the loop go on.
void ExpectErrors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    auto s = ParseStatement(c.text);
    ASSERT_FALSE(s.ok()) << c.text << " gave " << (*s)->String();
    EXPECT_EQ(s.error().Text(), c.want) << c.text;
  }
}

TEST(SelectParseTest, ClauseErrors) {
  ExpectErrors({
      {"SELECT a AND b FROM m",
       "invalid operator AND in SELECT clause at line 1, char 8; operator is intended for WHERE "
       "clause"},
      {"SELECT (a = 1) + (b > 2) FROM m",
       "invalid operator > in SELECT clause at line 1, char 8; operator is intended for WHERE "
       "clause"},
      {"SELECT v AS SELECT FROM m", "found SELECT, expected identifier at line 1, char 13"},
      {"SELECT value cpu", "found cpu, expected FROM at line 1, char 14"},
      {"SELECT v FROM m GROUP time(1m)", "found time, expected BY at line 1, char 23"},
      {"SELECT v FROM m fill(NULL)", "expected number argument in fill()"},
      {"SELECT v FROM m fill()",
       "fill requires an argument, e.g.: 0, null, none, previous, linear"},
      {"SELECT v FROM m fill", "fill must be a function call"},
      {"SELECT v FROM m tz(Europe)", "expected string argument in tz()"},
      {"SELECT v FROM m tz('Nowhere/City')", "unable to find time zone Nowhere/City"},
      {"SELECT v FROM m tz('a', 'b')", "tz requires exactly one argument"},
      {"SELECT v FROM m tz", "tz must be a function call"},
      // Zone names are checked before the zone database is asked: no paths.
      {"SELECT v FROM m tz('../../etc/passwd')", "unable to find time zone ../../etc/passwd"},
      {"SELECT v FROM m tz('/etc/localtime')", "unable to find time zone /etc/localtime"},
      {"SELECT v FROM m tz('Europe//Paris')", "unable to find time zone Europe//Paris"},
      {"SELECT v FROM m tz('Europe/./Paris')", "unable to find time zone Europe/./Paris"},
      {"SELECT v FROM m LIMIT -1", "found -, expected integer at line 1, char 23"},
      {"SELECT v FROM m ORDER BY host", "only ORDER BY time supported at this time"},
      {"SELECT v FROM m ORDER BY TIME", "only ORDER BY time supported at this time"},
      {"SELECT v FROM m ORDER BY time, host", "only ORDER BY time supported at this time"},
      {"SELECT v FROM m ORDER time", "found time, expected BY at line 1, char 23"},
      {"SELECT v FROM m ORDER BY 1", "found 1, expected identifier, ASC, DESC at line 1, char 26"},
      {"SELECT * INTO :MEASUREMENT FROM cpu", "found :, expected identifier at line 1, char 15"},
      {"SELECT * INTO a.b.c.d FROM cpu",
       "too many segments in \"a\".\"b\".\"c\".d at line 1, char 1"},
      {"SELECT * INTO rp.:x FROM cpu", "found x, expected MEASUREMENT at line 1, char 19"},
      {"DELETE", "found EOF, expected FROM, WHERE at line 1, char 8"},
      {"DELETE FROM db.rp.cpu", "retention policy not supported at line 1, char 1"},
      {"DELETE FROM db..cpu", "database not supported at line 1, char 1"},
      {"DELETE FROM db..cpu, rp.mem", "retention policy not supported at line 1, char 1"},
      {"DELETE FROM (SELECT v FROM m)", "found (, expected identifier at line 1, char 13"},
      {"EXPLAIN DELETE FROM cpu", "found DELETE, expected SELECT at line 1, char 9"},
      {"DROP SERIES", "found EOF, expected FROM, WHERE at line 1, char 13"},
      {"DROP SERIES FROM db.rp.cpu", "retention policy not supported at line 1, char 1"},
      {"DROP SERIES FROM db..cpu", "database not supported at line 1, char 1"},
  });
  // Written as text, a negative limit fails at the minus sign. A bound value arrives as one
  // integer with its sign, so the range check has to catch it, and the position is that of the
  // placeholder at char 23.
  Parser p("SELECT v FROM m LIMIT $n");
  Params params;
  params.emplace("n", Param{int64_t{-5}});
  p.SetParams(params);
  EXPECT_EQ(p.ParseStatement().error().Text(), "LIMIT must be >= 0 at line 1, char 23");
}

// Every name the zone loader is asked for stays in memory until the process ends: queries
// with names of zones that are not on disk, or far too long, never reach it.
TEST(SelectParseTest, UnknownZonesNeverReachTheZoneLoader) {
  // The counter is taken first and compared after the refused names, so requests made by other
  // tests in the same process do not matter.
  const uint64_t asked = time::ZoneLoaderRequests();
  // Two well-formed names that don't exist, and one of 7 + 4096 characters; the error must still
  // repeat the name in full.
  for (const std::string& name : {std::string("Nowhere/City1"), std::string("Nowhere/City2"),
                                  "Europe/" + std::string(4096, 'x')}) {
    auto s = ParseStatement("SELECT v FROM m tz('" + name + "')");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), "unable to find time zone " + name);
  }
  EXPECT_EQ(time::ZoneLoaderRequests(), asked);
  // Comes after the counter check because a real zone may reach the loader and raise the count. It
  // shows that the filter still lets existing names through.
  EXPECT_TRUE(ParseStatement("SELECT v FROM m tz('Europe/Paris')").ok());
}

TEST(ShowParseTest, Records) {
  // The position of EXACT is what sets the flag; the same statement without it must leave it
  // false.
  auto card = Parsed<ShowSeriesCardinalityStatement>("SHOW SERIES EXACT CARDINALITY ON db");
  EXPECT_TRUE(card->exact);
  EXPECT_EQ(card->database, "db");
  EXPECT_FALSE(Parsed<ShowSeriesCardinalityStatement>("SHOW SERIES CARDINALITY")->exact);
  // EXACT without CARDINALITY gives the plain listing, and FROM must still be read after the
  // dropped word.
  auto series = Parsed<ShowSeriesStatement>("SHOW SERIES EXACT FROM cpu");
  EXPECT_EQ(series->sources->size(), 1U);
  // Bare and quoted names may be mixed in one list, and the quotes are not part of the stored
  // value.
  auto in = Parsed<ShowTagValuesStatement>("SHOW TAG VALUES WITH KEY IN (host, \"region\")");
  EXPECT_EQ(in->op, Token::kIN);
  EXPECT_EQ(in->tag_key_expr->As<ListLiteral>()->vals,
            (std::vector<std::string>{"host", "region"}));
  EXPECT_EQ(Parsed<ShowTagValuesStatement>("SHOW TAG VALUES WITH KEY =~ /ho.*/")->op,
            Token::kEQREGEX);
  // The longest cardinality form. WITH KEY stands between FROM and WHERE, so a change in the order
  // of the shared clauses shows up here.
  auto tvc = Parsed<ShowTagValuesCardinalityStatement>(
      "SHOW TAG VALUES EXACT CARDINALITY ON db FROM cpu WITH KEY = host WHERE a = 'b' GROUP BY x "
      "LIMIT 1 OFFSET 2");
  EXPECT_TRUE(tvc->exact);
  EXPECT_EQ(tvc->dimensions->size(), 1U);
  EXPECT_EQ(tvc->offset, 2);
  // The group's LIMIT and the SLIMIT after it go to separate fields; different values make a swap
  // visible.
  auto keys = Parsed<ShowTagKeysStatement>("SHOW TAG KEYS LIMIT 1 SLIMIT 2");
  EXPECT_EQ(keys->limit, 1);
  EXPECT_EQ(keys->slimit, 2);
  // The plain = is accepted in front of a regex, since the source and not the operator decides the
  // kind.
  auto with = Parsed<ShowMeasurementsStatement>("SHOW MEASUREMENTS WITH MEASUREMENT = /cpu.*/");
  EXPECT_NE(with->source, nullptr);
  EXPECT_EQ(Parsed<ShowStatsStatement>("SHOW STATS FOR 'shard'")->module, "shard");
  // Without FOR the module is an empty string, with no separate flag for it.
  EXPECT_EQ(Parsed<ShowDiagnosticsStatement>("SHOW DIAGNOSTICS")->module, "");
  EXPECT_TRUE(Parsed<ShowTagKeyCardinalityStatement>("SHOW TAG KEY EXACT CARDINALITY")->exact);
  EXPECT_FALSE(Parsed<ShowFieldKeyCardinalityStatement>("SHOW FIELD KEY CARDINALITY")->exact);
  EXPECT_TRUE(
      Parsed<ShowMeasurementCardinalityStatement>("SHOW MEASUREMENT EXACT CARDINALITY")->exact);
}

TEST(ShowParseTest, Errors) {
  // The expected list shows how far the parser got: SHOW TAG KEY foo still offers EXACT, but after
  // EXACT just CARDINALITY is left. A keyword has no literal, so the word shard is reported as
  // SHARD, while a string such as 'host' is shown without its quotes.
  ExpectErrors({
      {"SHOW MEASUREMENT EXACT", "found EOF, expected CARDINALITY at line 1, char 24"},
      {"SHOW TAG KEY foo", "found foo, expected EXACT, CARDINALITY at line 1, char 14"},
      {"SHOW TAG KEY EXACT foo", "found foo, expected CARDINALITY at line 1, char 20"},
      {"SHOW FIELD KEY x", "found x, expected EXACT, CARDINALITY at line 1, char 16"},
      {"SHOW TAG VALUES FROM cpu", "found EOF, expected WITH at line 1, char 26"},
      {"SHOW TAG VALUES WITH host", "found host, expected KEY at line 1, char 22"},
      {"SHOW TAG VALUES WITH KEY IN host", "found host, expected ( at line 1, char 29"},
      {"SHOW TAG VALUES WITH KEY IN (a b", "found b, expected ) at line 1, char 32"},
      {"SHOW TAG VALUES WITH KEY =~ host", "found host, expected regex at line 1, char 29"},
      {"SHOW TAG VALUES WITH KEY > host", "found >, expected IN, =, =~ at line 1, char 26"},
      {"SHOW TAG VALUES WITH KEY = 'host'", "found host, expected identifier at line 1, char 27"},
      {"SHOW TAG VALUES EXACT x", "found x, expected CARDINALITY at line 1, char 23"},
      {"SHOW MEASUREMENTS WITH MEASUREMENT != cpu", "found !=, expected =, =~ at line 1, char 36"},
      {"SHOW MEASUREMENTS WITH x", "found x, expected MEASUREMENT at line 1, char 24"},
      {"SHOW STATS FOR shard", "found SHARD, expected string at line 1, char 16"},
      {"SHOW RETENTION POLICIES ON", "found EOF, expected identifier at line 1, char 28"},
      {"SHOW SERIES FROM (SELECT v FROM m)", "found (, expected identifier at line 1, char 18"},
  });
}

TEST(DropParseTest, RecordsAndErrors) {
  // Quotes turn a keyword into a name; the first error case below refuses the same word without
  // them.
  EXPECT_EQ(Parsed<DropDatabaseStatement>("DROP DATABASE \"select\"")->name, "select");
  auto cq = Parsed<DropContinuousQueryStatement>("DROP CONTINUOUS QUERY cq ON db");
  EXPECT_EQ(cq->database, "db");
  // A blank after the dot is accepted, but one before it is not: the error cases below print that
  // blank as the token found, which is why the message has two spaces in a row.
  auto sub = Parsed<DropSubscriptionStatement>("DROP SUBSCRIPTION s ON db. rp");
  EXPECT_EQ(sub->retention_policy, "rp");
  // The highest uint64 must come through intact, so the id can't be read through a signed type.
  EXPECT_EQ(Parsed<DropShardStatement>("DROP SHARD 18446744073709551615")->id,
            18446744073709551615ULL);
  ExpectErrors({
      {"DROP DATABASE select", "found SELECT, expected identifier at line 1, char 15"},
      {"DROP RETENTION POLICY rp1", "found EOF, expected ON at line 1, char 27"},
      {"DROP SUBSCRIPTION s ON db . rp", "found  , expected . at line 1, char 26"},
      {"DROP SUBSCRIPTION s ON db", "found EOF, expected . at line 1, char 27"},
      {"DROP SHARD -1", "found -, expected integer at line 1, char 12"},
  });
}

TEST(AdminParseTest, Records) {
  // The host is quoted because of its colon, and it is stored as written, port included.
  auto kill = Parsed<KillQueryStatement>("KILL QUERY 42 ON \"node1:8088\"");
  EXPECT_EQ(kill->query_id, 42U);
  EXPECT_EQ(kill->host, "node1:8088");
  EXPECT_EQ(Parsed<KillQueryStatement>("KILL QUERY 42")->host, "");
  // WITH occurs twice here, first for the password and then for the privileges; just the second
  // makes the user an admin.
  auto user = Parsed<CreateUserStatement>("CREATE USER bob WITH PASSWORD 'pw' WITH ALL PRIVILEGES");
  EXPECT_EQ(user->password, "pw");
  EXPECT_TRUE(user->admin);
  EXPECT_FALSE(Parsed<CreateUserStatement>("CREATE USER bob WITH PASSWORD 'pw'")->admin);
  auto grant = Parsed<GrantStatement>("GRANT READ ON mydb TO bob");
  EXPECT_EQ(grant->privilege, ReadPrivilege);
  // GRANT ALL splits on the next word: ON leads to a database grant, TO to an admin grant.
  // PRIVILEGES may be left out in either case, as the next lines show for the admin form.
  EXPECT_EQ(Parsed<GrantStatement>("GRANT ALL ON mydb TO bob")->privilege, AllPrivileges);
  EXPECT_NE(Parsed<GrantAdminStatement>("GRANT ALL TO bob"), nullptr);
  EXPECT_NE(Parsed<GrantAdminStatement>("GRANT ALL PRIVILEGES TO bob"), nullptr);
  EXPECT_NE(Parsed<RevokeAdminStatement>("REVOKE ALL PRIVILEGES FROM bob"), nullptr);
  EXPECT_EQ(Parsed<RevokeStatement>("REVOKE WRITE ON db FROM bob")->privilege, WritePrivilege);
  // Without WITH no policy is created along with the database, and the flag says so.
  EXPECT_FALSE(Parsed<CreateDatabaseStatement>("CREATE DATABASE db")->retention_policy_create);
  auto db = Parsed<CreateDatabaseStatement>(
      "CREATE DATABASE db WITH DURATION 1d REPLICATION 2 SHARD DURATION 1h NAME rp1");
  // Durations are held in nanoseconds: one day is 86,400 seconds times 1,000,000,000.
  EXPECT_EQ(db->retention_policy_duration, 86'400'000'000'000);
  EXPECT_EQ(db->retention_policy_replication, 2);
  EXPECT_EQ(db->retention_policy_shard_group_duration, 3'600'000'000'000);
  EXPECT_EQ(db->retention_policy_name, "rp1");
  // INF is stored as 0. CREATE DATABASE accepts it for the shard duration too, which CREATE and
  // ALTER RETENTION POLICY refuse.
  EXPECT_EQ(Parsed<CreateDatabaseStatement>("CREATE DATABASE db WITH SHARD DURATION INF")
                ->retention_policy_shard_group_duration,
            0);
  EXPECT_EQ(Parsed<CreateRetentionPolicyStatement>("CREATE RETENTION POLICY rp ON db DURATION INF "
                                                   "REPLICATION 1")
                ->duration,
            0);
  // The first DEFAULT is the policy's name and is stored in lower case; the second is the option.
  // Options may come in another order than in CREATE.
  auto alter = Parsed<AlterRetentionPolicyStatement>(
      "ALTER RETENTION POLICY DEFAULT ON db DEFAULT REPLICATION 3");
  EXPECT_EQ(alter->name, "default");
  EXPECT_TRUE(alter->default_);
  EXPECT_EQ(alter->replication, 3);
  // An option not given must stay unset and not become 0, because 0 is what INF gives.
  EXPECT_FALSE(alter->duration.has_value());
  EXPECT_FALSE(alter->shard_group_duration.has_value());
  auto sub = Parsed<CreateSubscriptionStatement>(
      "CREATE SUBSCRIPTION s ON db.rp DESTINATIONS ANY 'udp://a:1', 'udp://b:2'");
  // The mode is kept as text, and the destinations keep the order in which they were written.
  EXPECT_EQ(sub->mode, "ANY");
  EXPECT_EQ(sub->destinations, (std::vector<std::string>{"udp://a:1", "udp://b:2"}));
  auto cq = Parsed<CreateContinuousQueryStatement>(
      "CREATE CONTINUOUS QUERY cq ON db RESAMPLE EVERY 2h BEGIN SELECT mean(v) INTO t FROM m "
      "GROUP BY time(1h) END");
  // Two hours are 7,200 seconds, again in nanoseconds. FOR is not given here, which is allowed as
  // long as EVERY is.
  EXPECT_EQ(cq->resample_every, 7'200'000'000'000);
  // Without a function call no GROUP BY time is needed; the same query with mean(v) is refused in
  // the error cases.
  EXPECT_NE(Parsed<CreateContinuousQueryStatement>(
                "CREATE CONTINUOUS QUERY cq ON db BEGIN SELECT v INTO t FROM m END"),
            nullptr);
  auto pw = Parsed<SetPasswordUserStatement>("SET PASSWORD FOR bob = 'secret'");
  EXPECT_EQ(pw->password, "secret");
}

TEST(AdminParseTest, Errors) {
  // The two FOR cases show how the minimum is found: it is the larger of the GROUP BY interval and
  // EVERY. With time(1h) and no EVERY it is 1h, so 30m is too short; with EVERY 2h and time(30m)
  // it is 2h, so 1h is too short. Repeating an option in ALTER is an error and does not overwrite
  // the first value.
  ExpectErrors({
      {"SET PASSWORD FOR bob 'x'", "found x, expected = at line 1, char 21"},
      {"KILL QUERY abc", "found abc, expected integer at line 1, char 12"},
      {"CREATE USER bob WITH PASSWORD 'pw' WITH ALL",
       "found EOF, expected PRIVILEGES at line 1, char 45"},
      {"GRANT READ TO bob", "found TO, expected ON at line 1, char 12"},
      {"GRANT ALL bob", "found bob, expected ON, TO at line 1, char 11"},
      {"GRANT SELECT ON mydb TO bob",
       "found SELECT, expected READ, WRITE, ALL [PRIVILEGES] at line 1, char 7"},
      {"GRANT READ ON mydb FROM bob", "found FROM, expected TO at line 1, char 20"},
      {"REVOKE WRITE FROM bob", "found FROM, expected ON at line 1, char 14"},
      {"REVOKE ALL bob", "found bob, expected ON, FROM at line 1, char 12"},
      {"CREATE DATABASE db WITH",
       "found EOF, expected DURATION, NAME, REPLICATION, SHARD at line 1, char 25"},
      {"CREATE DATABASE db WITH SHARD 1h", "found 1h, expected DURATION at line 1, char 31"},
      {"CREATE RETENTION POLICY rp ON db DURATION 1d REPLICATION 0",
       "invalid value 0: must be 1 <= n <= 2147483647 at line 1, char 58"},
      {"CREATE RETENTION POLICY rp ON db DURATION 1d REPLICATION 1 SHARD DURATION INF",
       "invalid duration INF for shard duration at line 1, char 75"},
      {"CREATE RETENTION POLICY rp ON db REPLICATION 1",
       "found REPLICATION, expected DURATION at line 1, char 34"},
      {"ALTER RETENTION POLICY rp ON db DURATION 1d DURATION 2d",
       "found duplicate DURATION option at line 1, char 45"},
      {"ALTER RETENTION POLICY rp ON db",
       "found EOF, expected DURATION, REPLICATION, SHARD, DEFAULT at line 1, char 33"},
      {"ALTER RETENTION POLICY 'rp' ON db DEFAULT",
       "found rp, expected identifier at line 1, char 23"},
      {"ALTER RETENTION POLICY rp ON db SHARD DURATION INF",
       "invalid duration INF for shard duration at line 1, char 48"},
      {"CREATE SUBSCRIPTION s ON db .rp DESTINATIONS ALL 'x'",
       "found  , expected . at line 1, char 28"},
      {"CREATE SUBSCRIPTION s ON db.rp DESTINATIONS SOME 'x'",
       "found SOME, expected ALL, ANY at line 1, char 45"},
      {"CREATE SUBSCRIPTION s ON db.rp ALL 'x'",
       "found ALL, expected DESTINATIONS at line 1, char 32"},
      {"CREATE CONTINUOUS QUERY cq ON db BEGIN SELECT mean(v) INTO t FROM m END",
       "found m, expected GROUP BY time(...) at line 1, char 67"},
      {"CREATE CONTINUOUS QUERY cq ON db BEGIN SELECT mean(v) INTO t FROM m GROUP BY time(x) END",
       "found ), expected GROUP BY time(...), time dimension must have duration argument at line "
       "1, char 84"},
      {"CREATE CONTINUOUS QUERY cq ON db BEGIN SELECT mean(v) FROM m GROUP BY time(1h) END",
       "found FROM, expected INTO at line 1, char 55"},
      {"CREATE CONTINUOUS QUERY cq ON db BEGIN SELECT mean(v) INTO t FROM m GROUP BY time(1h)",
       "found EOF, expected END at line 1, char 86"},
      {"CREATE CONTINUOUS QUERY cq ON db RESAMPLE FOR 30m BEGIN SELECT mean(v) INTO t FROM m "
       "GROUP BY time(1h) END",
       "FOR duration must be >= GROUP BY time duration: must be a minimum of 1h, got 30m"},
      {"CREATE CONTINUOUS QUERY cq ON db RESAMPLE EVERY 2h FOR 1h BEGIN SELECT mean(v) INTO t "
       "FROM m GROUP BY time(30m) END",
       "FOR duration must be >= GROUP BY time duration: must be a minimum of 2h, got 1h"},
      {"CREATE CONTINUOUS QUERY cq ON db RESAMPLE BEGIN",
       "found BEGIN, expected EVERY, FOR at line 1, char 43"},
  });
}

// A password never shows in an error, whatever stands in its place.
TEST(AdminParseTest, PasswordsAreRedactedInErrors) {
  // Each text makes the scanner deliver the password as a different token: a quoted name, a bare
  // name, a string without an end, one with a bad escape and one broken by a line feed. All must
  // be hidden, not just a well-formed string.
  for (const char* text : {
           "CREATE USER bob WITH PASSWORD \"hunter2\"",
           "CREATE USER bob WITH PASSWORD hunter2",
           "CREATE USER bob WITH PASSWORD 'hunter2",
           "CREATE USER bob WITH PASSWORD 'hunter2\\q'",
           "SET PASSWORD FOR bob = \"hunter2\"",
           "SET PASSWORD FOR bob = 'hunter2\n'",
           "SET PASSWORD FOR bob = hunter2",
       }) {
    auto s = ParseStatement(text);
    ASSERT_FALSE(s.ok()) << text;
    // Searches the whole message, so the password may not turn up behind the redacted part either.
    EXPECT_EQ(s.error().Text().find("hunter2"), std::string::npos) << s.error().Text();
    // The first 35 characters end with the "a" of "at line", which proves that string is the only
    // thing expected while leaving the position open, as it differs between the texts.
    EXPECT_EQ(s.error().Text().substr(0, 35), "found [REDACTED], expected string a") << text;
  }
}

}  // namespace
}  // namespace rivezara::rorozeze
