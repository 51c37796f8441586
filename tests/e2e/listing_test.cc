// The listings (show, show-shards, copy-shard-status) and token through the binary.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/json/base64.h"
#include "tests/e2e/commands.h"

namespace rivezara::tests {
namespace {

// Cells are padded with tabs to stops of 8. The longest address has 23 characters, so its column
// is 24 wide: it takes one tab, and "host1:8088" with 10 characters takes two. The meta table
// prints addr, port 8091, under "TCP Address", not the tcpAddr with port 8089.
TEST(ShowTest, TwoTablesAlignedApart) {
  MetaStub stub;
  stub.On("GET", "/show-cluster",
          {Reply(200, R"({"data":[{"id":1,"tcpAddr":"host1:8088","version":"1.8.0"},)"
                      R"({"id":10,"tcpAddr":"a-much-longer-host:8088","version":"1.8.0-c1",)"
                      R"("httpAddr":"h:8086"}],)"
                      R"("meta":[{"id":3,"addr":"meta1:8091","tcpAddr":"meta1:8089",)"
                      R"("version":"1.8.0"}]})")});
  ExpectPrinted(RunAgainst(stub, {"show"}),
                {"Data Nodes\n==========\n"
                 "ID\tTCP Address\t\tVersion\n"
                 "1\thost1:8088\t\t1.8.0\n"
                 "10\ta-much-longer-host:8088\t1.8.0-c1\n"
                 "\nMeta Nodes\n==========\n"
                 "TCP Address\tVersion\n"
                 "meta1:8091\t1.8.0\n",
                 "", 0},
                "show");
  // One request feeds both tables.
  EXPECT_EQ(Received(stub), std::vector<std::string>{"GET /show-cluster"});
}

// The two kinds of refusal differ in stream and status: an extra argument leaves its complaint on
// standard error with status 1, while option problems and -h keep standard error empty and end
// with status 2.
TEST(ShowTest, ArgumentsAndOptionsAreRefusedBeforeAnyRequest) {
  const std::string usage = "Usage: verezer-era show\n    Lists nodes with the cluster\n\n";
  struct Case {
    std::vector<std::string> args;
    Printed want;
  };
  const Case cases[] = {
      {{"show", "extra"}, {usage, "show: Unexpected extra arguments: [extra]\n\n", 1}},
      // The parser's line goes to standard output too.
      {{"show", "-x"}, {"flag provided but not defined: -x\n" + usage, "", 2}},
      {{"show", "-h"}, {usage, "", 2}},
  };
  for (const Case& c : cases) {
    MetaStub stub;
    // The second argument names the case in failure messages, so each case needs at least two.
    ExpectPrinted(RunAgainst(stub, c.args), c.want, c.args[1]);
    EXPECT_TRUE(stub.Requests().empty());
  }
}

// A truncated shard shows the truncation time in place of its end, converted to UTC and marked
// with a star: 10:30:00.5+02:00 becomes 08:30:00.5Z*. Start and end times keep the offset they
// came with. The second shard has neither truncation nor expiry, so its real end is printed and
// Expires stays blank, and its empty owner list prints as []. Its start, 30 characters with the
// fraction, sets the width of that column.
TEST(ShowShardsTest, TimesOwnersAndTruncation) {
  MetaStub stub;
  stub.On(
      "GET", "/show-shards",
      {Reply(200,
             R"([{"id":"1","database":"db0","retention-policy":"autogen","replica-n":2,)"
             R"("shard-group-id":"7","start-time":"2026-01-05T00:00:00+02:00",)"
             R"("end-time":"2026-01-12T00:00:00+02:00",)"
             R"("truncated-at":"2026-01-08T10:30:00.5+02:00",)"
             R"("expire-time":"2026-03-01T00:00:00Z",)"
             R"("owners":[{"id":"4","tcpAddr":"host1:8088"},{"id":"5","tcpAddr":"host2:8088"}]},)"
             R"({"id":"12","database":"metrics","retention-policy":"weekly","replica-n":1,)"
             R"("shard-group-id":"8","start-time":"2026-01-05T00:00:00.123456789Z",)"
             R"("end-time":"2026-01-12T00:00:00+02:00","owners":[]}])")});
  // Extra arguments are ignored.
  ExpectPrinted(
      RunAgainst(stub, {"show-shards", "extra"}),
      {"Shards\n==========\n"
       "ID  Database  Retention Policy  Desired Replicas  Shard Group  Start                      "
       "     End                        Expires               Owners\n"
       "1   db0       autogen           2                 7            2026-01-05T00:00:00+02:00 "
       "      2026-01-08T08:30:00.5Z*    2026-03-01T00:00:00Z  [{4 host1:8088} {5 host2:8088}]\n"
       "12  metrics   weekly            1                 8            "
       "2026-01-05T00:00:00.123456789Z  2026-01-12T00:00:00+02:00                        []\n",
       "", 0},
      "show-shards");
  EXPECT_EQ(Received(stub), std::vector<std::string>{"GET /show-shards"});
}

// Without rows the heading remains, and each column shrinks to its title and two blanks.
TEST(ShowShardsTest, NoShardsAndOptionProblems) {
  const std::string usage =
      "Usage: verezer-era show-shards\n    Lists the shards in the cluster\n\n";
  MetaStub stub;
  stub.On("GET", "/show-shards", {Reply(200, "[]")});
  ExpectPrinted(RunAgainst(stub, {"show-shards"}),
                {"Shards\n==========\nID  Database  Retention Policy  Desired Replicas  Shard "
                 "Group  Start  End  Expires  Owners\n",
                 "", 0},
                "empty");
  // Unlike show, the parser's line goes to standard error.
  ExpectPrinted(RunAgainst(stub, {"show-shards", "-x"}),
                {usage, "flag provided but not defined: -x\n", 2}, "-x");
}

// A partial answer (206) is retried by the client until its 10-second deadline:
// node_answers_test.cc runs it beside the other runs that last that long.
TEST(CopyShardStatusTest, RowsAndNone) {
  // The tabs here fit the row below, not the titles alone: "host1:8088" needs a column of 16, so
  // the six letters of "Source" take two tabs. Without a row one tab is enough, which is why the
  // "none" case spells out its own heading.
  const std::string header =
      "Source\t\tDest\t\tDatabase\tPolicy\tShardID\tTotalSize\tCurrentSize\tStartedAt\n";
  const std::string row =
      R"({"Source":"host1:8088","Dest":"host2:8088","Database":"db0","Policy":"autogen",)"
      R"("ShardID":12,"TotalSize":4096,"CurrentSize":1024,"StartedAt":"2026-01-05T10:00:00Z"})";
  // The start time is printed in another form than the JSON carries. "db0" takes two tabs because
  // its title, "Database", fills 8 characters and so pushes the column to 16.
  const std::string printedRow =
      "host1:8088\thost2:8088\tdb0\t\tautogen\t12\t4096\t\t1024\t\t2026-01-05 10:00:00 "
      "+0000 UTC\n";
  struct Case {
    std::string name;
    StubReply reply;
    std::string out;
  };
  // A 204 has no body to parse; it means no copies are running and gives an empty table with
  // status 0, not an error.
  const Case cases[] = {
      {"rows", Reply(200, "[" + row + "]"), header + printedRow},
      {"none", Reply(204),
       "Source\tDest\tDatabase\tPolicy\tShardID\tTotalSize\tCurrentSize\tStartedAt\n"},
  };
  for (const Case& c : cases) {
    MetaStub stub;
    stub.On("GET", "/copy-shard-status", {c.reply});
    ExpectPrinted(RunAgainst(stub, {"copy-shard-status", "ignored"}), {c.out, "", 0}, c.name);
  }
}

// A node's text with a line feed, ESC, a tab, DEL, the C1 control U+009B, a right-to-left
// override and a line separator, as JSON writes it; the tool prints it escaped, which here
// is the same text, 66 characters that stay one cell of one row.
const std::string kForgedCell =
    R"(good:8088\n99 forged:8088 v9\u001b[31m\t\u007f\u009b2J\u202e\u2028)";

// The text goes into the JSON as it is, since it is already written with JSON escapes. It lands in
// a data node's address, another node's version and a meta node's address, so that both tables and
// both text columns of the first are covered.
StubReply ClusterAnswer(const std::string& f) {
  return Reply(200, R"({"data":[{"id":1,"tcpAddr":")" + f + R"(","version":"1.8.0"},)" +
                        R"({"id":2,"tcpAddr":"h2:8088","version":")" + f + R"("}],)" +
                        R"("meta":[{"id":3,"addr":")" + f + R"(","version":"1.8.0"}]})");
}

// The text appears as a cell of its own and inside the bracketed owner list, so escaping has to
// reach the parts a cell is put together from. The policy adds U+0085, and without an expiry time
// that cell stays blank.
StubReply ShardsAnswer(const std::string& f) {
  return Reply(200,
               R"([{"id":"1","database":")" + f +
                   R"(","retention-policy":"rp\u0085","replica-n":1,"shard-group-id":"7",)" +
                   R"("start-time":"2026-01-05T00:00:00Z","end-time":"2026-01-12T00:00:00Z",)" +
                   R"("owners":[{"id":"4","tcpAddr":")" + f + R"("}]}])");
}

// Here the first column carries the long text and the policy an escape sequence. Escaped, the
// policy has 10 characters, which widens its column to 16 and gives its title a second tab.
StubReply CopiesAnswer(const std::string& f) {
  return Reply(200, R"([{"Source":")" + f +
                        R"(","Dest":"h2:8088","Database":"db0","Policy":"p\u001b[0m",)" +
                        R"("ShardID":12,"TotalSize":4096,"CurrentSize":1024,)" +
                        R"("StartedAt":"2026-01-05T10:00:00Z"}])");
}

// The times are strings of digits; "0" is expected as the start of the Unix epoch, 1970-01-01
// 00:00:00 UTC. The status has a control character too, in the last column, where no padding
// follows.
StubReply EntropyAnswer(const std::string& f) {
  return Reply(200, R"({"shards":[{"id":"12","database":")" + f +
                        R"(","retention_policy":"rp\u0085","start_time":"0","end_time":"0",)" +
                        R"("expires":"0","status":"diff\u001b[2K"}]})");
}

// The columns stay aligned around the escaped cells, as wide as the escaped text.
TEST(ListingTest, NodeValuesAreEscapedInTheirCells) {
  const std::string f = kForgedCell;
  // The Database column holds the 66 characters of the escaped cell and 2 of padding.
  const std::string database = "Database" + std::string(60, ' ');
  struct Case {
    std::string name;
    std::function<void(MetaStub&)> script;
    std::vector<std::string> args;
    std::string out;
  };
  // The tabs follow from the 66 characters: with at least one tab after it the cell needs a column
  // of 72. So the long text takes one tab, "TCP Address" with 11 characters takes eight, and
  // "h2:8088" with 7 takes nine. Tables padded with blanks get 66 + 2 instead.
  const Case cases[] = {
      {"show",
       [&](MetaStub& s) { s.On("GET", "/show-cluster", {ClusterAnswer(f)}); },
       {"show"},
       "Data Nodes\n==========\n"
       "ID\tTCP Address\t\t\t\t\t\t\t\tVersion\n"
       "1\t" +
           f + "\t1.8.0\n" + "2\th2:8088\t\t\t\t\t\t\t\t\t" + f + "\n" +
           "\nMeta Nodes\n==========\n"
           "TCP Address\t\t\t\t\t\t\t\tVersion\n" +
           f + "\t1.8.0\n"},
      {"show-shards",
       [&](MetaStub& s) { s.On("GET", "/show-shards", {ShardsAnswer(f)}); },
       {"show-shards"},
       "Shards\n==========\n"
       "ID  " +
           database + "Retention Policy  Desired Replicas  Shard Group  " +
           "Start                 End                   Expires  Owners\n" + "1   " + f +
           "  rp\\u0085          1                 7            " +
           "2026-01-05T00:00:00Z  2026-01-12T00:00:00Z           [{4 " + f + "}]\n"},
      {"copy-shard-status",
       [&](MetaStub& s) { s.On("GET", "/copy-shard-status", {CopiesAnswer(f)}); },
       {"copy-shard-status"},
       "Source\t\t\t\t\t\t\t\t\tDest\tDatabase\tPolicy\t\tShardID\tTotalSize\tCurrentSize\t"
       "StartedAt\n" +
           f +
           "\th2:8088\tdb0\t\tp\\u001b[0m\t12\t4096\t\t1024\t\t2026-01-05 10:00:00 +0000 UTC\n"},
      // The stand-in is the meta node and the data node its listing names.
      {"entropy show",
       [&](MetaStub& s) {
         s.On("GET", "/show-cluster",
              {Reply(200, R"({"data":[{"id":1,"httpAddr":")" + s.Addr() + R"("}]})")});
         s.On("GET", "/shard-repair/status", {EntropyAnswer(f)});
       },
       {"entropy", "show"},
       "Entropy\n==========\n"
       "ID  " +
           database + "Retention Policy  Start                          " +
           "End                            Expires                        Status\n" + "12  " + f +
           "  rp\\u0085          1970-01-01 00:00:00 +0000 UTC  " +
           "1970-01-01 00:00:00 +0000 UTC  1970-01-01 00:00:00 +0000 UTC  diff\\u001b[2K\n" +
           "\nQueued Shards: []\n\nProcessing Shards: []\n"},
  };
  ProcessOptions options;
  // The expected times name UTC, so the run is given that zone whatever the machine's own is.
  options.env["TZ"] = "UTC";
  for (const Case& c : cases) {
    MetaStub stub;
    c.script(stub);
    ExpectPrinted(RunAgainst(stub, c.args, options), {c.out, "", 0}, c.name);
  }
}

// The claims of a printed token, decoded from its middle part.
std::string Claims(const std::string& token) {
  // A token is three parts joined by dots, so the claims lie between the first and the last dot.
  // In "aa.bbbb.cc" the dots are at 2 and 7, which gives 7 - 2 - 1 = 4 characters from position 3.
  const size_t a = token.find('.'), b = token.rfind('.');
  std::string part = token.substr(a + 1, b - a - 1);
  // Tokens use the URL-safe base64 alphabet without padding. The two differing characters are
  // mapped back and "=" is added up to a multiple of four, so a part of 22 characters gets two.
  for (char& ch : part) {
    if (ch == '-') ch = '+';
    if (ch == '_') ch = '/';
  }
  while (part.size() % 4 != 0) part += '=';
  auto decoded = json::Base64Decode(part);
  // A part that cannot be decoded comes back as a marked text, which fails the caller's searches
  // and shows the token in the message.
  return decoded.ok() ? *decoded : "(not base64) " + token;
}

// The expiry is checked as a range, because the clock may move on to another second while the tool
// runs: it must lie between the times read before and after the run, each plus the duration. Zero
// and negative durations are accepted and give a token already expired or about to be.
TEST(TokenTest, ExpiryFollowsTheOptionAndNoRequestIsMade) {
  struct Case {
    std::vector<std::string> args;
    // The duration given by -exp in seconds, 1h30m being 5400; without the option the default of
    // one minute applies.
    int64_t expiry_seconds;
  };
  const Case cases[] = {
      {{"token"}, 60},
      {{"token", "-exp", "1h30m", "ignored"}, 5400},
      {{"token", "-exp=0s"}, 0},
      {{"token", "-exp", "-1m"}, -60},
  };
  for (const Case& c : cases) {
    MetaStub stub;
    // Global options come before the word "token"; the word and its own options are appended after
    // them.
    std::vector<std::string> args = {"-auth-type", "jwt", "-secret", "s3cret", "-user", "ann"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Cut to whole seconds, the unit of the exp claim, so that the bounds below can be inclusive.
    const int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    ProcessResult r = RunAgainst(stub, args);
    const int64_t after = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Must stop the test here, since back() on an empty string is undefined.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    const std::string claims = Claims(r.out.substr(0, r.out.size() - 1));
    EXPECT_NE(claims.find(R"("username":"ann")"), std::string::npos) << claims;
    const size_t at = claims.find(R"("exp":)");
    ASSERT_NE(at, std::string::npos) << claims;
    // Skips the six characters of "exp": with its quotes and colon; stoll then stops at the first
    // character that is not a digit, so it does not matter which claim follows.
    const int64_t exp = std::stoll(claims.substr(at + 6));
    EXPECT_GE(exp, before + c.expiry_seconds) << claims;
    EXPECT_LE(exp, after + c.expiry_seconds) << claims;
    EXPECT_TRUE(stub.Requests().empty());
  }
}

// A secret alone is not enough: without -auth-type jwt the command refuses with status 1 and
// prints nothing on standard output. Once the type is right, option problems and -h end with
// status 2, with the usage on standard output and the option listing on standard error.
TEST(TokenTest, OnlyWithBearerAuthentication) {
  const std::string usage =
      "Usage: verezer-era -auth-type jwt -secret <shared secret> token [options]\n"
      "    Generates a signed JWT token\n\n";
  const std::string listing =
      "  -exp duration\n    \ttoken will expire after this duration (default 1m0s)\n";
  struct Case {
    std::vector<std::string> args;
    Printed want;
  };
  const Case cases[] = {
      {{"-secret", "s3cret", "token"},
       {"", "token: tokens can only be created when using bearer authentication\n", 1}},
      {{"-auth-type", "basic", "token"},
       {"", "token: tokens can only be created when using bearer authentication\n", 1}},
      {{"-auth-type", "jwt", "token", "-h"}, {usage, listing, 2}},
      {{"-auth-type", "jwt", "token", "-exp", "soon"},
       {usage, "invalid value \"soon\" for flag -exp: parse error\n" + listing, 2}},
  };
  for (const Case& c : cases) {
    MetaStub stub;
    ExpectPrinted(RunAgainst(stub, c.args), c.want, c.args.back());
  }
}

}  // namespace
}  // namespace rivezara::tests
