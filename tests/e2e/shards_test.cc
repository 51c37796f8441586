// The shard words (copy-shard, kill-copy-shard, truncate-shards) through the binary.
#include <gtest/gtest.h>

#include "tests/e2e/commands.h"

namespace rivezara::tests {
namespace {

// Expected whole, down to the last line break, when an undefined option precedes the first
// positional argument: the usage is the first text of Printed and the complaint the second, with
// status 2.
const std::string kCopyUsage =
    "Usage: verezer-era copy-shard <srcAddr> <destAddr> <shardID>\n"
    "    Copies a shard from src to dest\n\n"
    "Arguments:\n"
    "    <srcAddr> is the TCP bind address of the source data node.\n"
    "    <destAddr> is the TCP bind address of the dest data node.\n"
    "    <shardID> is the shard ID\n";

TEST(CopyShardTest, ArgumentsRequestsAndFailures) {
  // `reply` is what the stub would answer. An empty `requests` states that the tool stops at its
  // arguments and never calls the meta node, although a reply stands ready.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    StubReply reply;
    Printed want;
    std::vector<std::string> requests;
  };
  // The id is an unsigned 64-bit number: 18446744073709551615 is the largest and is sent digit for
  // digit, while 18446744073709551616, one more, is refused like "-1", "x" and a missing id. The
  // recorded requests show the parameters in the order dest, shard, src, with the colon of an
  // address as %3A.
  const Case cases[] = {
      {"copied",
       {"copy-shard", "a:8088", "b:8088", "18446744073709551615"},
       Reply(204),
       {"Copied shard 18446744073709551615 from a:8088 to b:8088\n", "", 0},
       {"POST /copy-shard dest=b%3A8088&shard=18446744073709551615&src=a%3A8088"}},
      // An undefined option after the first positional argument is a positional argument.
      {"fourth argument",
       {"copy-shard", "a:8088", "b:8088", "7", "-x"},
       Reply(204),
       {"Copied shard 7 from a:8088 to b:8088\n", "", 0},
       {"POST /copy-shard dest=b%3A8088&shard=7&src=a%3A8088"}},
      // A copy fails at once; the message ends in a line break of its own.
      {"refused",
       {"copy-shard", "a:8088", "b:8088", "7"},
       Reply(409, R"({"error":"copy already running"})"),
       {"",
        "copy-shard: error copying shard 7 from a:8088 to b:8088: operation exited with error: "
        "copy already running\n\n",
        1},
       {"POST /copy-shard dest=b%3A8088&shard=7&src=a%3A8088"}},
      {"no arguments", {"copy-shard"}, Reply(204), {"", "copy-shard: src is required\n", 1}, {}},
      {"no destination",
       {"copy-shard", "a:8088"},
       Reply(204),
       {"", "copy-shard: dest is required\n", 1},
       {}},
      {"no id",
       {"copy-shard", "a:8088", "b:8088"},
       Reply(204),
       {"", "copy-shard: invalid shard ID \"\"\n", 1},
       {}},
      {"too large",
       {"copy-shard", "a:8088", "b:8088", "18446744073709551616"},
       Reply(204),
       {"", "copy-shard: invalid shard ID \"18446744073709551616\"\n", 1},
       {}},
      {"negative",
       {"copy-shard", "a:8088", "b:8088", "-1"},
       Reply(204),
       {"", "copy-shard: invalid shard ID \"-1\"\n", 1},
       {}},
      {"undefined option",
       {"copy-shard", "-x", "a:8088", "b:8088", "7"},
       Reply(204),
       {kCopyUsage, "flag provided but not defined: -x\n", 2},
       {}},
      {"kill",
       {"kill-copy-shard", "a:8088", "b:8088", "7"},
       Reply(204),
       {"Killed shard copy 7 from a:8088 to b:8088\n", "", 0},
       {"POST /kill-copy-shard dest=b%3A8088&shard=7&src=a%3A8088"}},
      {"kill without id",
       {"kill-copy-shard", "a:8088", "b:8088", "x"},
       Reply(204),
       {"", "kill-copy-shard: invalid shard ID \"x\"\n", 1},
       {}},
      {"kill -h",
       {"kill-copy-shard", "-h"},
       Reply(204),
       {"Usage: verezer-era kill-copy-shard <srcAddr> <destAddr> <shardID>\n"
        "    Aborts an in-progress shard copy from src to dest\n\n"
        "Arguments:\n"
        "    <srcAddr> is the TCP bind address of the source data node.\n"
        "    <destAddr> is the TCP bind address of the dest data node.\n"
        "    <shardID> is the shard ID\n",
        "", 2},
       {}},
  };
  // Each case gets a stub of its own, so the requests compared are those of that case alone.
  for (const Case& c : cases) {
    MetaStub stub;
    // Both paths give the same reply, so a word that posted to the other's path would still be
    // answered, and the comparison of requests would show it.
    stub.On("POST", "/copy-shard", {c.reply});
    stub.On("POST", "/kill-copy-shard", {c.reply});
    ExpectPrinted(RunAgainst(stub, c.args), c.want, c.name);
    EXPECT_EQ(Received(stub), c.requests) << c.name;
  }
}

// The delay is parsed and written out again, not passed on as text: -90s arrives as -1m30s, and no
// option at all as the default 1m0s. Zero and negative delays are accepted, and a positional
// argument changes nothing.
TEST(TruncateShardsTest, DelaySentAsTyped) {
  // Kept apart from the listing because a bad value splits them: the usage is the first text, the
  // parse error followed by the listing the second.
  const std::string usage =
      "Usage: verezer-era [options] truncate-shards [-delay DELAY]\n"
      "    Truncates current shards so that writes will include new nodes\n\n";
  const std::string listing =
      "  -delay duration\n    \tduration from now to truncate shards (default 1m0s)\n";
  // Has no name: the last argument labels a failure, so it should differ from case to case.
  struct Case {
    std::vector<std::string> args;
    Printed want;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {{"truncate-shards", "ignored"},
       {"Truncated shards.\n", "", 0},
       {"POST /truncate-shards delay=1m0s"}},
      {{"truncate-shards", "-delay", "0s"},
       {"Truncated shards.\n", "", 0},
       {"POST /truncate-shards delay=0s"}},
      {{"truncate-shards", "-delay=-90s"},
       {"Truncated shards.\n", "", 0},
       {"POST /truncate-shards delay=-1m30s"}},
      {{"truncate-shards", "-delay", "soon"},
       {usage, "invalid value \"soon\" for flag -delay: parse error\n" + listing, 2},
       {}},
  };
  // A new stub for each case keeps an earlier delay out of the requests compared below.
  for (const Case& c : cases) {
    MetaStub stub;
    stub.On("POST", "/truncate-shards", {Reply(204)});
    ExpectPrinted(RunAgainst(stub, c.args), c.want, c.args.back());
    EXPECT_EQ(Received(stub), c.requests) << c.args.back();
  }
}

}  // namespace
}  // namespace rivezara::tests
