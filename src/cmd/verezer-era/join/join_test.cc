// join in-process against stand-ins of the cluster's meta node and of the local nodes; the
// candidate hosts and ports come through the command's Host.
#include "cmd/verezer-era/join/join.h"

#include <gtest/gtest.h>

#include <optional>

#include "cmd/verezer-era/join/join_testing.h"
#include "platform/io/adapters.h"

namespace rivezara::cmd::verezer_era::join {
namespace {

// The fixed name localhost goes ahead of the listed addresses, whose own order is kept, so it is
// the first candidate tried. When the lister fails, its error comes back as it is, with no
// fallback to localhost alone.
TEST(FindAddrsTest, LocalhostFirstThenTheInterfaces) {
  auto addrs = FindAddrs([] { return std::vector<std::string>{"127.0.0.1", "10.1.2.3"}; });
  ASSERT_TRUE(addrs.ok());
  EXPECT_EQ(*addrs, (std::vector<std::string>{"localhost", "127.0.0.1", "10.1.2.3"}));
  auto failed = FindAddrs(
      []() -> errors::Result<std::vector<std::string>> { return errors::Error::New("no ifs"); });
  EXPECT_EQ(failed.error().Text(), "no ifs");
}

// The bound is strict. At width 6, "aaa" and "bbb" add up to exactly 6, so they part. At width 3,
// "a  b c" gives the words a, empty, b and c: 1+0+1 is 2 and fits, while c would make 3 and starts
// a new line. The empty word costs nothing but keeps both blanks in the line.
TEST(WrapTest, WordLengthsStayBelowTheWidth) {
  const std::string long_word(80, 'x');
  struct Case {
    std::string text;
    size_t width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"short text", 76, {"short text"}},
      {"aaa bbb ccc", 6, {"aaa", "bbb", "ccc"}},
      // Blanks are not counted: three words of two fit under a width of 7.
      {"aa bb cc dd", 7, {"aa bb cc", "dd"}},
      // Two blanks in a row give an empty word.
      {"a  b c", 3, {"a  b", "c"}},
      // A word that reaches the width alone stands on a line of its own.
      {"dial " + long_word + " refused", 76, {"dial", long_word, "refused"}},
      {long_word, 76, {long_word}},
  };
  for (const Case& c : cases) EXPECT_EQ(Wrap(c.text, c.width), c.lines) << c.text;
}

// The cluster's meta node (also the local one unless a test says otherwise) and the local
// data node's HTTP interface.
class JoinTest : public ::testing::Test {
 protected:
  JoinTest() {
    meta_.On("GET", "/status", {Reply(200, R"({"nodeType":"meta","httpAddr":"h1:8091"})")});
    meta_.On("POST", "/join", {Reply(200, R"({"id":1,"httpAddr":"h1:8091"})")});
    meta_.On("POST", "/add-data", {Reply(200, R"({"id":4,"tcpAddr":"h1:8088"})")});
    meta_.On("GET", "/show-cluster", {Reply(200, R"({"meta":[{"id":1,"addr":"h1:8091"}]})")});
    data_.On("GET", "/status", {Reply(200, R"({"nodeType":"data","tcpAddr":"h1:8088"})")});
  }

  // Runs join with the local nodes at these ports; the status it ended the process with,
  // if any.
  std::optional<int> Join(std::vector<std::string> args, std::string metaPort,
                          std::string dataPort) {
    // Each call builds a new Command, but out_ and err_ belong to the fixture, so a second Join in
    // one test appends to the text of the first.
    Command cmd;
    // This is the address used when args names none; an address in args takes its place.
    cmd.c.Addr = meta_.Addr();
    cmd.Stdout = &out_;
    cmd.Stderr = &err_;
    cmd.host = LoopbackHost(std::move(metaPort), std::move(dataPort));
    std::optional<int> status;
    // Recording instead of exiting lets Run return to the test. An empty optional therefore means
    // that the command never asked to end the process, which is different from a status of 0.
    cmd.exit = [&](int s) { status = s; };
    error_ = cmd.Run(args);
    return status;
  }

  // The 8091 and 8088 here are fixed text: the lines show the standard ports even though the
  // probes go to the ports handed to LoopbackHost.
  std::string Searching() const {
    return "Joining meta node at " + meta_.Addr() +
           "\nSearching for meta node on host1:8091...\n"
           "Searching for data node on host1:8088...\n\n";
  }

  MetaStub meta_, data_;
  io::StringWriter out_, err_;
  errors::Error error_;
};

// Both kinds of node are found and added. The report says "created" and ends with the command for
// further nodes; OnlyADataNodeJoinsAnExistingCluster expects "joined" and no such command.
TEST_F(JoinTest, NewSingleNodeCluster) {
  EXPECT_EQ(Join({}, PortOf(meta_.Addr()), PortOf(data_.Addr())), std::nullopt);
  EXPECT_FALSE(error_);
  EXPECT_EQ(out_.str(), Searching() +
                            "Successfully created cluster\n\n"
                            "  * Added meta node 1 at h1:8091\n"
                            "  * Added data node 4 at h1:8088\n"
                            "\n  To join additional nodes to this cluster, run the following "
                            "command:\n\n  verezer-era join h1:8091\n\n");
  EXPECT_EQ(err_.str(), "");
  const std::string probe = "GET /status";
  EXPECT_EQ(Lines(meta_), (std::vector<std::string>{probe, probe, "POST /join", "POST /add-data",
                                                    "GET /show-cluster"}));
  // The data node only answers the probe; the request to add it goes to the meta node.
  EXPECT_EQ(Lines(data_), std::vector<std::string>{probe});
}

TEST_F(JoinTest, AddedAddressesAreEscapedInTheReport) {
  // JSON's escapes are the tool's, so the printed address reads as the stand-in's text.
  const std::string forged = R"(h1:8091\n\u001b[2K\u0085\u202e\u2028)";
  // The raw string puts the escapes into the JSON unchanged, so the tool decodes a real line break
  // and terminal codes from the reply. Printed unescaped, they could fake extra lines of the
  // report.
  meta_.On("POST", "/join", {Reply(200, R"({"id":1,"httpAddr":")" + forged + R"("})")});
  meta_.On("POST", "/add-data", {Reply(200, R"({"id":4,"tcpAddr":")" + forged + R"("})")});
  EXPECT_EQ(Join({}, PortOf(meta_.Addr()), PortOf(data_.Addr())), std::nullopt);
  // The address is printed three times, and the last is inside a command meant to be copied, so
  // each place has to be escaped.
  EXPECT_EQ(out_.str(), Searching() + "Successfully created cluster\n\n  * Added meta node 1 at " +
                            forged + "\n  * Added data node 4 at " + forged +
                            "\n\n  To join additional nodes to this cluster, run the following "
                            "command:\n\n  verezer-era join " +
                            forged + "\n\n");
}

TEST_F(JoinTest, OnlyADataNodeJoinsAnExistingCluster) {
  meta_.On("GET", "/show-cluster",
           {Reply(200, R"({"meta":[{"id":1,"addr":"h1:8091"},{"id":2,"addr":"h2:8091"}]})")});
  // The closed port makes the meta probe fail while the data node answers. One added node is
  // enough for success, so exit is not called.
  EXPECT_EQ(Join({}, ClosedPort(), PortOf(data_.Addr())), std::nullopt);
  EXPECT_EQ(out_.str(), Searching() +
                            "Successfully joined cluster\n\n"
                            "  * No meta node added.  Run with -v to see more information\n"
                            "  * Added data node 4 at h1:8088\n");
}

// Without -v the reasons are left out altogether: standard error stays empty and the one summary
// line points to the option.
TEST_F(JoinTest, NothingFoundEndsWithStatusOne) {
  EXPECT_EQ(Join({}, ClosedPort(), ClosedPort()), 1);
  EXPECT_EQ(out_.str(),
            Searching() + "Failed to join cluster.  Run with -v to see more information\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(JoinTest, VerboseExplainsEachNodeNotAdded) {
  // The node's terminal code comes out escaped.
  const std::string reason =
      "the meta node at h1:8091 refused to join because it already belongs to another "
      "cluster with a different leader\\u001b[0m";
  // The doubled backslash leaves a JSON escape in the reply, which the tool decodes to a real ESC
  // and must escape again when printing.
  meta_.On("POST", "/join", {Reply(500, R"({"error":")" + reason + R"("})")});
  EXPECT_EQ(Join({"-v", meta_.Addr()}, PortOf(meta_.Addr()), ClosedPort()), 1);
  // The advice and the summary go to standard output, while the reasons and common problems go to
  // standard error, so the two texts are compared separately.
  EXPECT_EQ(out_.str(), Searching() +
                            "\n  If a meta node is running on this host,\n"
                            "  you may need to add it manually using the following command:\n\n"
                            "  verezer-era -bind " +
                            meta_.Addr() +
                            " add-meta <metaAddr:port>\n\n"
                            "No data node found on host1:8088!\n"
                            "\n  If a data node is running on this host,\n"
                            "  you may need to add it manually using the following command:\n\n"
                            "  verezer-era -bind " +
                            meta_.Addr() +
                            " add-data <dataAddr:port>\n\n"
                            "Failed to join cluster.  Run with -v to see more information\n");
  // The line breaks after "already" because the words up to there add up to 74 characters and
  // "belongs" would make 81. The indent of four is not part of that sum.
  EXPECT_EQ(err_.str(),
            "Failed to add meta node h1:8091\n\n  Reason:\n\n"
            "    operation exited with error: the meta node at h1:8091 refused to join because "
            "it already\n"
            "    belongs to another cluster with a different leader\\u001b[0m\n"
            "  Common problems:\n\n"
            "    * The vivodor-oruz process is using a non-standard port (default 8091)\n"
            "    * The vivodor-oruz process it not running.  Check the logs for startup "
            "errors\n\n"
            "  Common problems:\n\n"
            "    * The zuvorad process is using a non-standard port (default 8088)\n"
            "    * The zuvorad process it not running.  Check the logs for startup errors\n\n");
}

TEST_F(JoinTest, MetaNodeThatDoesNotAnswerOrIsNoMetaNode) {
  const std::string gone = "127.0.0.1:" + ClosedPort();
  EXPECT_EQ(Join({gone}, ClosedPort(), ClosedPort()), 1);
  EXPECT_EQ(out_.str(), "Joining meta node at " + gone + "\n");
  // rfind with position 0 can match only at the start, so this is a prefix test. The text between
  // this prefix and the tail checked below is left open.
  EXPECT_EQ(err_.str().rfind("\nUnable to connect to " + gone + "\n\n  operation timed out", 0), 0u)
      << err_.str();
  const std::string tail =
      "\n\nCommon problems:\n\n"
      "  * Make sure the address (host and port) are for a meta node\n"
      "  * Verify a meta node is listening on " +
      gone + "\n  * Verify this host can connect to " + gone + " using TCP\n";
  EXPECT_EQ(err_.str().substr(err_.str().size() - tail.size()), tail);

  // A node that answers with the wrong type is returned as an error, with no exit status, unlike
  // the silent address above.
  meta_.On("GET", "/status", {Reply(200, R"({"nodeType":"data"})")});
  EXPECT_EQ(Join({}, ClosedPort(), ClosedPort()), std::nullopt);
  EXPECT_EQ(error_.Text(), meta_.Addr() + " is not a meta node");
}

TEST_F(JoinTest, CandidateListFailure) {
  Command cmd;
  cmd.Stdout = &out_;
  cmd.Stderr = &err_;
  cmd.host.findAddrs = []() -> errors::Result<std::vector<std::string>> {
    return errors::Error::New("route ip+net: no such network interface");
  };
  // The candidates are listed before anything is printed, so this failure leaves standard output
  // empty.
  EXPECT_EQ(cmd.Run({}).Text(), "route ip+net: no such network interface");
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace rivezara::cmd::verezer_era::join
