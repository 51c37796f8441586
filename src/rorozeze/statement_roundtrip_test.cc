// Statements parsed, printed, parsed again and printed again: both texts must be the
// canonical one.
#include <gtest/gtest.h>

#include "rorozeze/parser.h"
#include "rorozeze/statement.h"

namespace rivezara::rorozeze {
namespace {

// Since an empty `canonical` stands for the input, no row can expect empty text.
struct RoundTrip {
  std::string_view input;
  std::string_view canonical;  // empty: the input is canonical
};

// A text that does not parse ends the helper through ASSERT_TRUE, so later rows do not run; a mere
// mismatch is recorded and the loop goes on. Failures are reported at these lines, so the messages
// carry the text that identifies the row.
void ExpectRoundTrips(const std::vector<RoundTrip>& cases) {
  for (const auto& c : cases) {
    const std::string_view canonical = c.canonical.empty() ? c.input : c.canonical;
    auto first = ParseStatement(c.input);
    ASSERT_TRUE(first.ok()) << c.input << ": " << first.error().Text();
    const std::string printed = (*first)->String();
    EXPECT_EQ(printed, canonical) << c.input;
    // Parses the printed text, not the input. A printer that dropped a needed quote, say around a
    // database called `select`, would produce text that fails or changes its meaning here.
    auto second = ParseStatement(printed);
    ASSERT_TRUE(second.ok()) << printed << ": " << second.error().Text();
    EXPECT_EQ((*second)->String(), canonical) << c.input;
  }
}

// Rows with two texts show what printing normalizes. Keywords become upper case while `fill` stays
// lower case; `ORDER BY time` gains its implied ASC; `fill(null)` vanishes because it is the
// default; `fill(1000000.0)` loses its point and prints as `fill(1000000)`.
TEST(StatementRoundTripTest, Select) {
  // Rows with one text show what must survive: the empty retention policy in `db..cpu`, the quotes
  // around `"my db"`, a direction without a name in `ORDER BY ASC`, the escaped slash inside a
  // regex, and subqueries nested two levels deep.
  ExpectRoundTrips({
      {"SELECT value FROM cpu", ""},
      {"select mean(value) from cpu where host = 'a' group by time(10m) fill(none) order by "
       "time desc limit 10 tz('UTC')",
       "SELECT mean(value) FROM cpu WHERE host = 'a' GROUP BY time(10m) fill(none) ORDER BY "
       "time DESC LIMIT 10 TZ('UTC')"},
      {"SELECT mean(usage_idle) FROM telegraf.autogen.cpu WHERE cpu = 'cpu-total' AND host =~ "
       "/^(web|db)-[0-9]+$/ AND time > now() - 6h GROUP BY time(1m), host fill(null)",
       "SELECT mean(usage_idle) FROM telegraf.autogen.cpu WHERE cpu = 'cpu-total' AND host =~ "
       "/^(web|db)-[0-9]+$/ AND time > now() - 6h GROUP BY time(1m), host"},
      {"SELECT * INTO db.rp.:MEASUREMENT FROM /cpu.*/", ""},
      {"SELECT * INTO rp.:MEASUREMENT FROM db..cpu", ""},
      {"SELECT v INTO \"other db\".autogen.\"cpu load\" FROM \"my db\".rp./^c/", ""},
      {"SELECT max(m) FROM (SELECT mean(v) AS m FROM cpu GROUP BY time(1m), host) WHERE time > "
       "now() - 1h",
       ""},
      {"SELECT count(v) FROM cpu, (SELECT v FROM (SELECT v FROM mem)) GROUP BY time(1h, 15m), "
       "region fill(0)",
       ""},
      {"SELECT mean(v) FROM cpu GROUP BY time(1m) fill(1.5)", ""},
      {"SELECT mean(v) FROM cpu GROUP BY time(1m) fill(-1)", ""},
      {"SELECT mean(v) FROM cpu GROUP BY time(1m) fill(1000000.0)",
       "SELECT mean(v) FROM cpu GROUP BY time(1m) fill(1000000)"},
      {"SELECT mean(v) FROM cpu GROUP BY time(1m) FILL(previous)",
       "SELECT mean(v) FROM cpu GROUP BY time(1m) fill(previous)"},
      {"SELECT mean(v) FROM cpu GROUP BY time(1m) fill(linear)", ""},
      {"SELECT v FROM cpu ORDER BY ASC LIMIT 1 OFFSET 2 SLIMIT 3 SOFFSET 4", ""},
      {"SELECT v FROM cpu ORDER BY time", "SELECT v FROM cpu ORDER BY time ASC"},
      {"SELECT v FROM cpu WHERE path =~ /^a\\/b$/ TZ('America/New_York')", ""},
      {"SELECT \"my value\" AS \"select\", v::float FROM cpu", ""},
      {"SELECT top(value, host, 3) FROM cpu WHERE time >= '2020-01-01T00:00:00Z'", ""},
      {"EXPLAIN SELECT v FROM cpu", ""},
      {"explain analyze select v into m2 from cpu", "EXPLAIN ANALYZE SELECT v INTO m2 FROM cpu"},
  });
}

// Shard 18446744073709551615 is the largest unsigned 64-bit value, 2^64 - 1, so an id held or
// printed as a signed number would fail here. `DROP DATABASE "select"` needs its quotes because
// the name is a keyword. DELETE appears with FROM, with WHERE and with both, as either may be left
// out.
TEST(StatementRoundTripTest, DeleteAndDrop) {
  ExpectRoundTrips({
      {"DELETE FROM cpu WHERE host = 'a'", ""},
      {"DELETE FROM /cpu.*/", ""},
      {"DELETE WHERE time < '2020-01-01T00:00:00Z'", ""},
      {"DROP SERIES FROM cpu, mem WHERE host = 'a'", ""},
      {"DROP SERIES WHERE host = 'a'", ""},
      {"DROP MEASUREMENT \"cpu load\"", ""},
      {"DROP SHARD 18446744073709551615", ""},
      {"DROP DATABASE \"select\"", ""},
      {"DROP RETENTION POLICY rp ON db", ""},
      {"DROP CONTINUOUS QUERY cq ON db", ""},
      {"DROP SUBSCRIPTION s ON db.rp", ""},
      {"DROP USER bob", ""},
  });
}

// SHOW SERIES accepts EXACT but prints without it, whereas the CARDINALITY forms keep it. `WITH
// MEASUREMENT =~ cpu` prints with `=`, since the operator follows from the source: a name takes
// `=`, a pattern `=~`.
TEST(StatementRoundTripTest, Show) {
  // In the key list `(host, "select")` only the keyword needs quotes. String arguments stand in
  // single quotes and escape an inner one, while user names are identifiers, in double quotes when
  // they need any.
  ExpectRoundTrips({
      {"SHOW DATABASES", ""},
      {"show continuous queries", "SHOW CONTINUOUS QUERIES"},
      {"SHOW QUERIES", ""},
      {"SHOW SHARD GROUPS", ""},
      {"SHOW SHARDS", ""},
      {"SHOW SUBSCRIPTIONS", ""},
      {"SHOW USERS", ""},
      {"SHOW DIAGNOSTICS", ""},
      {"SHOW STATS FOR 'it\\'s'", ""},
      {"SHOW GRANTS FOR \"bob smith\"", ""},
      {"SHOW RETENTION POLICIES ON db", ""},
      {"SHOW RETENTION POLICIES", ""},
      {"SHOW SERIES ON db FROM cpu WHERE host = 'a' ORDER BY time DESC LIMIT 10 OFFSET 5", ""},
      {"SHOW SERIES EXACT FROM cpu", "SHOW SERIES FROM cpu"},
      {"SHOW TAG KEYS ON db FROM cpu, /^m/ WHERE region = 'eu' LIMIT 1 OFFSET 2 SLIMIT 3 "
       "SOFFSET 4",
       ""},
      {"SHOW TAG VALUES ON db FROM cpu WITH KEY = host WHERE region = 'eu' LIMIT 5", ""},
      {"SHOW TAG VALUES WITH KEY IN (host, \"select\")", ""},
      {"SHOW TAG VALUES FROM cpu WITH KEY =~ /ho.*/", ""},
      {"SHOW TAG VALUES WITH KEY != \"my key\"", ""},
      {"SHOW FIELD KEYS ON db FROM cpu ORDER BY ASC LIMIT 3", ""},
      {"SHOW MEASUREMENTS ON \"my-db\" WITH MEASUREMENT =~ /^c/ WHERE host = 'a' LIMIT 2", ""},
      {"SHOW MEASUREMENTS WITH MEASUREMENT = db.rp.cpu", ""},
      {"SHOW MEASUREMENTS WITH MEASUREMENT =~ cpu", "SHOW MEASUREMENTS WITH MEASUREMENT = cpu"},
      {"SHOW SERIES CARDINALITY", ""},
      {"SHOW SERIES EXACT CARDINALITY ON db FROM cpu WHERE host = 'a' GROUP BY region LIMIT 1 "
       "OFFSET 2",
       ""},
      {"SHOW MEASUREMENT CARDINALITY ON db", ""},
      {"SHOW MEASUREMENT EXACT CARDINALITY", ""},
      {"SHOW TAG KEY CARDINALITY FROM cpu", ""},
      {"SHOW TAG KEY EXACT CARDINALITY ON db", ""},
      {"SHOW FIELD KEY CARDINALITY", ""},
      {"SHOW FIELD KEY EXACT CARDINALITY FROM cpu", ""},
      {"SHOW TAG VALUES CARDINALITY WITH KEY = host", ""},
      {"SHOW TAG VALUES EXACT CARDINALITY ON db FROM cpu WITH KEY IN (a, b) WHERE x = 'y' "
       "GROUP BY z",
       ""},
  });
}

// CREATE DATABASE and the retention policy statements print durations differently. In the first,
// 3d becomes 72h0m0s and 90m becomes 1h30m0s; in the others the largest unit that divides evenly
// is used, so 7d becomes 1w but 30d stays 30d, as 30 is not a multiple of 7. INF prints as 0s in
// both.
TEST(StatementRoundTripTest, Administration) {
  // Clauses print in a fixed order whatever order they came in: ALTER's `DEFAULT SHARD DURATION 2h
  // DURATION 30d` comes out with DURATION first and DEFAULT last. `GRANT ALL` gains PRIVILEGES,
  // and `1cq` is quoted because it starts with a digit.
  ExpectRoundTrips({
      {"CREATE DATABASE db", ""},
      {"CREATE DATABASE db WITH DURATION 3d REPLICATION 2 SHARD DURATION 90m NAME rp",
       "CREATE DATABASE db WITH DURATION 72h0m0s REPLICATION 2 SHARD DURATION 1h30m0s NAME rp"},
      {"CREATE DATABASE db WITH DURATION 1500ms", "CREATE DATABASE db WITH DURATION 1500ms"},
      {"CREATE DATABASE db WITH DURATION INF", "CREATE DATABASE db WITH DURATION 0s"},
      {"CREATE DATABASE db WITH NAME \"default\"", ""},
      {"CREATE RETENTION POLICY rp ON db DURATION 7d REPLICATION 1 SHARD DURATION 1d DEFAULT",
       "CREATE RETENTION POLICY rp ON db DURATION 1w REPLICATION 1 SHARD DURATION 1d DEFAULT"},
      {"CREATE RETENTION POLICY rp ON db DURATION INF REPLICATION 3",
       "CREATE RETENTION POLICY rp ON db DURATION 0s REPLICATION 3"},
      {"ALTER RETENTION POLICY DEFAULT ON db REPLICATION 2",
       "ALTER RETENTION POLICY \"default\" ON db REPLICATION 2"},
      {"ALTER RETENTION POLICY rp ON db DEFAULT SHARD DURATION 2h DURATION 30d",
       "ALTER RETENTION POLICY rp ON db DURATION 30d SHARD DURATION 2h DEFAULT"},
      {"GRANT READ ON db TO bob", ""},
      {"GRANT ALL ON db TO bob", "GRANT ALL PRIVILEGES ON db TO bob"},
      {"GRANT ALL TO bob", "GRANT ALL PRIVILEGES TO bob"},
      {"REVOKE WRITE ON \"my db\" FROM bob", ""},
      {"REVOKE ALL PRIVILEGES FROM bob", ""},
      {"KILL QUERY 42", ""},
      {"KILL QUERY 42 ON \"node1:8088\"", ""},
      {"CREATE SUBSCRIPTION s ON db.rp DESTINATIONS ANY 'udp://h1:9090', 'udp://h2:9090'", ""},
      {"CREATE CONTINUOUS QUERY cq ON db BEGIN SELECT mean(v) INTO t FROM m GROUP BY time(1h) "
       "END",
       ""},
      {"CREATE CONTINUOUS QUERY \"1cq\" ON db RESAMPLE EVERY 30m FOR 2h BEGIN SELECT mean(v) "
       "INTO db.rp.:MEASUREMENT FROM /.*/ GROUP BY time(1h), * END",
       ""},
      {"CREATE CONTINUOUS QUERY cq ON db RESAMPLE FOR 2h BEGIN SELECT v INTO t FROM m END", ""},
  });
}

// Passwords never come back: the text shows [REDACTED], which is not a statement.
TEST(StatementRoundTripTest, PasswordsAreRedacted) {
  // These rows need their own loop: they are parsed once, since ExpectRoundTrips would feed the
  // redacted text back to the parser and fail.
  const struct {
    std::string_view input, text;
  } cases[] = {
      {"CREATE USER bob WITH PASSWORD 'pa55'", "CREATE USER bob WITH PASSWORD [REDACTED]"},
      {"CREATE USER root WITH PASSWORD 'x' WITH ALL PRIVILEGES",
       "CREATE USER root WITH PASSWORD [REDACTED] WITH ALL PRIVILEGES"},
      {"SET PASSWORD FOR bob = 'pa55'", "SET PASSWORD FOR bob = [REDACTED]"},
  };
  for (const auto& c : cases) {
    auto s = ParseStatement(c.input);
    ASSERT_TRUE(s.ok()) << c.input << ": " << s.error().Text();
    EXPECT_EQ((*s)->String(), c.text);
  }
}

}  // namespace
}  // namespace rivezara::rorozeze
