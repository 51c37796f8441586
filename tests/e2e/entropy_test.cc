// The entropy word through the binary: the cluster listing at the meta node, then the
// request at a data node drawn from it.
#include <gtest/gtest.h>

#include "tests/e2e/commands.h"

namespace rivezara::tests {
namespace {

// The cluster listing that names the data nodes at these HTTP addresses.
StubReply ClusterOf(const std::vector<std::string>& httpAddrs) {
  // Ids count from 1 in list order, and tcpAddr is the same for every node, so only httpAddr tells
  // them apart. For {"a:1","b:2"} the data array holds id 1 at a:1 and id 2 at b:2; an empty
  // vector gives "data":[].
  std::string data;
  for (size_t i = 0; i < httpAddrs.size(); ++i) {
    data += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i + 1) +
            R"(,"tcpAddr":"d:8088","httpAddr":")" + httpAddrs[i] + R"("})";
  }
  // One meta node is listed whatever the data nodes. Its address m:8091 is not the stub's, so the
  // empty-cluster test passes only when the tool goes back to the address given with -bind.
  return Reply(200, R"({"data":[)" + data + R"(],"meta":[{"id":9,"addr":"m:8091"}]})");
}

TEST(EntropyTest, MissingOrUnknownSubCommand) {
  const std::string usage =
      "Usage: verezer-era [options] entropy <command> [options] [<args>]\n\n"
      "Available commands are:\n"
      "   show        Show shard entropy\n"
      "   repair      Repair entropy found in a shard\n"
      "   kill-repair Cancel repair entropy request for shard\n\n"
      "Options:\n\n";
  // The element type is deduced from the first entry alone, which is why only that one spells it
  // out. "Show" is there because the words are matched with their case.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"entropy"}, {"entropy", "status"}, {"entropy", "Show"}}) {
    MetaStub meta;
    ProcessResult r = RunAgainst(meta, args);
    EXPECT_EQ(r.out, usage);
    // Searching backwards from position 0 can match only there, so this is a starts-with check.
    EXPECT_EQ(r.err.rfind("  -auth-type string\n", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
    // A wrong sub-command word ends the run before the cluster listing, whereas a missing shard id
    // is noticed only after it.
    EXPECT_TRUE(meta.Requests().empty());
  }
}

TEST(EntropyTest, ShowPrintsTimesInTheLocalZone) {
  MetaStub meta, data;
  meta.On("GET", "/show-cluster", {ClusterOf({data.Addr()})});
  // Times arrive as strings of nanoseconds since 1970. 1767225600 s is 2026-01-01 00:00 UTC, so
  // Tokyo (+9 h) prints 09:00 that day and New York (-5 h) prints 19:00 on 2025-12-31. The end
  // lies 604800 s, seven days, later. An expires of 0 is printed as the 1970 instant, not left
  // blank.
  data.On("GET", "/shard-repair/status",
          {Reply(200, R"({"shards":[{"id":"12","database":"db0","retention_policy":"autogen",)"
                      R"("start_time":"1767225600000000000","end_time":"1767830400000000000",)"
                      R"("expires":"0","status":"diff"}],)"
                      R"("queued_shards":["3","4"],"processing_shards":[]})")});
  // Column widths follow the widest cell. A time such as "2026-01-01 09:00:00 +0900 JST" takes 29
  // characters in both zones, so one header serves both; a zone with a longer abbreviation would
  // need its own.
  const std::string head =
      "Entropy\n==========\n"
      "ID  Database  Retention Policy  Start                          End                     "
      "       Expires                        Status\n";
  const std::string tail = "\nQueued Shards: [3 4]\n\nProcessing Shards: []\n";
  struct Case {
    std::string zone;
    std::string row;
  };
  const Case cases[] = {
      {"Asia/Tokyo",
       "12  db0       autogen           2026-01-01 09:00:00 +0900 JST  2026-01-08 09:00:00 +0900 "
       "JST  1970-01-01 09:00:00 +0900 JST  diff\n"},
      {"America/New_York",
       "12  db0       autogen           2025-12-31 19:00:00 -0500 EST  2026-01-07 19:00:00 -0500 "
       "EST  1969-12-31 19:00:00 -0500 EST  diff\n"},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.env["TZ"] = c.zone;
    // The extra word after show changes neither the output nor the request.
    ExpectPrinted(RunAgainst(meta, {"entropy", "show", "ignored"}, options),
                  {head + c.row + tail, "", 0}, c.zone);
  }
  // The data stub outlives both runs, so its log holds one request per zone.
  EXPECT_EQ(Received(data),
            (std::vector<std::string>{"GET /shard-repair/status", "GET /shard-repair/status"}));
}

TEST(EntropyTest, RepairAndItsCancelling) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    StubReply reply;
    Printed want;
    std::vector<std::string> at_data;
  };
  // Both 204 and 200 count as success, and 501 becomes the "not enabled" message. In the "no id"
  // row the reply is never used, since the data node must not be asked at all.
  const Case cases[] = {
      {"repair",
       {"entropy", "repair", "abc"},
       Reply(204),
       {"Repair Shard abc queued\n", "", 0},
       {"POST /shard-repair/repair?id=abc"}},
      // Every argument after the sub-command word is positional.
      {"dash id",
       {"entropy", "repair", "-h", "more"},
       Reply(204),
       {"Repair Shard -h queued\n", "", 0},
       {"POST /shard-repair/repair?id=-h"}},
      {"kill-repair",
       {"entropy", "kill-repair", "5"},
       Reply(200),
       {"Canceled Repair Shard 5\n", "", 0},
       {"POST /shard-repair/cancel-repair?id=5"}},
      {"no id",
       {"entropy", "repair"},
       Reply(204),
       {"", "entropy: repair: shardID is required\n", 1},
       {}},
      {"disabled",
       {"entropy", "kill-repair", "5"},
       Reply(501),
       {"",
        "entropy: kill-repair: error repairing shard 5: operation exited with error: "
        "anti-entropy service is not enabled\n",
        1},
       {"POST /shard-repair/cancel-repair?id=5"}},
      {"show disabled",
       {"entropy", "show"},
       Reply(501),
       {"", "entropy: show: operation exited with error: anti-entropy service is not enabled\n", 1},
       {"GET /shard-repair/status"}},
  };
  for (const Case& c : cases) {
    // Fresh stubs for each row keep the request logs apart, so the exact comparisons below see one
    // run only.
    MetaStub meta, data;
    meta.On("GET", "/show-cluster", {ClusterOf({data.Addr()})});
    // Any method and path gets the row's reply, so a request to a wrong path is still recorded and
    // shows up in the comparison with at_data.
    data.Otherwise([&](const StubRequest&) { return c.reply; });
    ExpectPrinted(RunAgainst(meta, c.args), c.want, c.name);
    // The cluster is listed first, also when the id is missing.
    EXPECT_EQ(Received(meta), std::vector<std::string>{"GET /show-cluster"}) << c.name;
    EXPECT_EQ(Received(data), c.at_data) << c.name;
  }
}

TEST(EntropyTest, RequestGoesToOneListedDataNodeOrElseTheMetaNode) {
  {
    MetaStub meta, a, b;
    meta.On("GET", "/show-cluster", {ClusterOf({a.Addr(), b.Addr()})});
    a.On("POST", "/shard-repair/repair", {Reply(204)});
    b.On("POST", "/shard-repair/repair", {Reply(204)});
    for (int run = 0; run < 3; ++run) {
      EXPECT_EQ(RunAgainst(meta, {"entropy", "repair", "7"}).status, 0);
    }
    // Which node is drawn is left open: 3 + 0 passes as well as 1 + 2. The sum shows that each run
    // reached a single data node, without a second request to the other.
    EXPECT_EQ(a.Requests().size() + b.Requests().size(), 3u);
    for (const MetaStub* s : {&a, &b}) {
      for (const std::string& line : Received(*s)) {
        EXPECT_EQ(line, "POST /shard-repair/repair?id=7");
      }
    }
  }
  {
    // No data node listed: the meta node of the global options gets the request.
    MetaStub meta;
    meta.On("GET", "/show-cluster", {ClusterOf({})});
    meta.On("POST", "/shard-repair/repair", {Reply(204)});
    ExpectPrinted(RunAgainst(meta, {"entropy", "repair", "7"}), {"Repair Shard 7 queued\n", "", 0},
                  "empty cluster");
    EXPECT_EQ(Received(meta),
              (std::vector<std::string>{"GET /show-cluster", "POST /shard-repair/repair?id=7"}));
  }
}

}  // namespace
}  // namespace rivezara::tests
