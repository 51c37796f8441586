// leave in-process against stand-ins of the local data node, the meta nodes it names and
// the local meta node; candidates and ports come through the command's Host.
#include "cmd/verezer-era/leave/leave.h"

#include <gtest/gtest.h>

#include <optional>

#include "cmd/verezer-era/config/command_line.h"
#include "cmd/verezer-era/join/join_testing.h"
#include "platform/io/adapters.h"
#include "platform/io/test_streams.h"

namespace rivezara::cmd::verezer_era::leave {
namespace {

using join::ClosedPort;
using join::Lines;
using join::MetaStub;
using join::PortOf;
using join::Reply;

// Each test starts from a local data node that names remover1_ as its meta node and a local meta
// node that reports one peer, so both removals succeed by default. A test changes the scene by
// calling On again for a route, which takes the place of the earlier replies.
class LeaveTest : public ::testing::Test {
 protected:
  LeaveTest() {
    SetDataStatus({remover1_.Addr()});
    remover1_.On("POST", "/remove-data", {Reply(204)});
    remover2_.On("POST", "/remove-data", {Reply(204)});
    local_meta_.On("GET", "/status",
                   {Reply(200, R"({"httpAddr":")" + local_meta_.Addr() + R"(","peers":["p"]})")});
    local_meta_.On("POST", "/leave", {Reply(204)});
  }

  // Builds the JSON array by hand: the first address opens with a quote, a later one with a comma
  // and a quote, so a:1 and b:2 give "a:1","b:2". An empty list gives [], the reply of a data node
  // outside any cluster.
  void SetDataStatus(const std::vector<std::string>& metaAddrs) {
    std::string list;
    for (const auto& a : metaAddrs) list += (list.empty() ? "\"" : ",\"") + a + "\"";
    data_.On("GET", "/status",
             {Reply(200, R"({"nodeType":"data","tcpAddr":"h1:8088","metaAddrs":[)" + list + "]}")});
  }

  // Runs leave with answers on standard input; the status it ended the process with, if any.
  std::optional<int> Leave(std::vector<std::string> args, std::string answers, std::string metaPort,
                           std::string dataPort, int candidates = 1) {
    io::StringReader in(answers);
    Command cmd;
    // The configured address points at a closed port, so a removal that went there instead of to
    // the nodes found by the search would fail.
    cmd.c.Addr = "127.0.0.1:" + ClosedPort();
    cmd.Stdout = &out_;
    cmd.Stderr = &err_;
    cmd.Stdin = answers_from_ ? answers_from_ : &in;
    cmd.host = join::LoopbackHost(std::move(metaPort), std::move(dataPort), candidates);
    std::optional<int> status;
    cmd.exit = [&](int s) { status = s; };
    // Run reports a failed removal or a bad option through exit and the error stream; the returned
    // Error is expected to be empty even where the status is 1 or 2.
    EXPECT_FALSE(cmd.Run(args));
    return status;
  }
  std::optional<int> LeaveBoth(std::vector<std::string> args, std::string answers) {
    return Leave(std::move(args), std::move(answers), PortOf(local_meta_.Addr()),
                 PortOf(data_.Addr()));
  }

  MetaStub data_, remover1_, remover2_, local_meta_;
  io::StringWriter out_, err_;
  io::Reader* answers_from_ = nullptr;  // in place of the answers text
};

const std::string kSearchData = "Searching for data node on host1:8088...\n";
const std::string kSearchMeta = "Searching for meta node on host1:8091...\n";

TEST_F(LeaveTest, NoLocalNodes) {
  // Finding nothing to remove counts as a normal end: no status is recorded and the error stream
  // stays empty.
  EXPECT_EQ(Leave({}, "", ClosedPort(), ClosedPort()), std::nullopt);
  EXPECT_EQ(out_.str(), kSearchData + "  * No data node found.\n" + kSearchMeta +
                            "  * No meta node found.\nNo nodes removed from cluster.\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(LeaveTest, BothAnswersReadFromOnePipe) {
  // Both answers sit in one input, so reading the first must not lose what was buffered beyond its
  // line. The second is a capital Y, which also confirms.
  EXPECT_EQ(LeaveBoth({}, "y\nY\n"), std::nullopt);
  // Answers are not echoed. The summary opens with a line feed, which here ends the line of the
  // last prompt and after a finished line would show as a blank line.
  EXPECT_EQ(out_.str(), kSearchData + "Remove data node h1:8088 from the cluster [y/N]: " +
                            "Removed h1:8088 from the cluster\n" + kSearchMeta +
                            "Remove meta node " + local_meta_.Addr() +
                            " from the cluster [y/N]: \nSuccessfully left cluster\n\n"
                            "  * Removed data node h1:8088 from cluster\n"
                            "  * Removed meta node " +
                            local_meta_.Addr() + " from cluster\n");
  EXPECT_EQ(Lines(remover1_), std::vector<std::string>{"POST /remove-data"});
  // The body is form-encoded with its keys in alphabetical order; the colon of h1:8088 becomes
  // %3A, and an unforced removal still sends force and an empty tcpAddr.
  EXPECT_EQ(remover1_.Requests()[0].body, "addr=h1%3A8088&force=false&tcpAddr=");
  EXPECT_EQ(Lines(local_meta_), (std::vector<std::string>{"GET /status", "POST /leave"}));
}

TEST_F(LeaveTest, EndlessAnswersConfirmNothingAndAreReadNoFurtherThanTheBound) {
  io::ZeroReader zeros(1 << 20);
  answers_from_ = &zeros;
  EXPECT_EQ(LeaveBoth({}, ""), std::nullopt);
  EXPECT_EQ(out_.str(), kSearchData + "Remove data node h1:8088 from the cluster [y/N]: " +
                            kSearchMeta + "Remove meta node " + local_meta_.Addr() +
                            " from the cluster [y/N]: No nodes removed from cluster.\n");
  EXPECT_TRUE(remover1_.Requests().empty());
  EXPECT_EQ(Lines(local_meta_), std::vector<std::string>{"GET /status"});
  // The count runs over both prompts, so the bound holds for the whole command and not for each
  // answer.
  EXPECT_LE(zeros.handed, config::MaxAnswerBytes);
}

TEST_F(LeaveTest, DeclinedMetaNodeAndAssumeYes) {
  // Declining the second prompt does not undo the first removal, and the summary still reports
  // success with one line for each kind of node.
  EXPECT_EQ(LeaveBoth({}, "y\nno\n"), std::nullopt);
  EXPECT_EQ(out_.str(), kSearchData + "Remove data node h1:8088 from the cluster [y/N]: " +
                            "Removed h1:8088 from the cluster\n" + kSearchMeta +
                            "Remove meta node " + local_meta_.Addr() +
                            " from the cluster [y/N]: \nSuccessfully left cluster\n\n"
                            "  * Removed data node h1:8088 from cluster\n"
                            "  * No meta node removed from cluster\n");
  EXPECT_EQ(Lines(local_meta_), std::vector<std::string>{"GET /status"});

  // Only the output is reset. The first GET /status expected below therefore comes from the
  // declined run, and the other two requests from the run with -y.
  out_ = {};
  EXPECT_EQ(LeaveBoth({"-y"}, ""), std::nullopt);
  EXPECT_EQ(out_.str().find("[y/N]"), std::string::npos);
  EXPECT_EQ(Lines(local_meta_),
            (std::vector<std::string>{"GET /status", "GET /status", "POST /leave"}));
}

TEST_F(LeaveTest, NodesOutsideAnyCluster) {
  // An empty metaAddrs marks the data node as outside a cluster, and a status without peers does
  // the same for the meta node. No prompt appears, so the two confirming answers have no effect.
  SetDataStatus({});
  local_meta_.On("GET", "/status", {Reply(200, R"({"httpAddr":"h1:8091"})")});
  EXPECT_EQ(LeaveBoth({}, "y\ny\n"), std::nullopt);
  EXPECT_EQ(out_.str(), kSearchData + "  * Data node at h1:8088 is not part of a cluster\n" +
                            kSearchMeta +
                            "  * Meta node at h1:8091 is not part of a cluster\n"
                            "No nodes removed from cluster.\n");
}

TEST_F(LeaveTest, SecondMetaAddressRemovesAfterTheFirstFails) {
  // The addresses are tried in the order of metaAddrs. Once remover2_ accepts the removal, the
  // error from remover1_ is dropped, which is why the error stream must be empty.
  remover1_.On("POST", "/remove-data", {Reply(500, R"({"error":"not leader"})")});
  SetDataStatus({remover1_.Addr(), remover2_.Addr()});
  EXPECT_EQ(Leave({"-y"}, "", ClosedPort(), PortOf(data_.Addr())), std::nullopt);
  EXPECT_EQ(out_.str(), kSearchData + "Removed h1:8088 from the cluster\n" + kSearchMeta +
                            "  * No meta node found.\n\nSuccessfully left cluster\n\n"
                            "  * Removed data node h1:8088 from cluster\n"
                            "  * No meta node removed from cluster\n");
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(Lines(remover2_), std::vector<std::string>{"POST /remove-data"});
}

TEST_F(LeaveTest, FailedRemovalEndsWithStatusOne) {
  // The node's line break comes out escaped.
  remover1_.On("POST", "/remove-data", {Reply(500, R"({"error":"not\r\nleader"})")});
  // The search for the meta node still runs after the failed data node removal; the status of 1
  // does not cut the command short.
  EXPECT_EQ(Leave({"-y"}, "", ClosedPort(), PortOf(data_.Addr())), 1);
  EXPECT_EQ(out_.str(), kSearchData + kSearchMeta +
                            "  * No meta node found.\nNo nodes removed from cluster.\n");
  EXPECT_EQ(err_.str(),
            "  * Failed to remove data node at h1:8088: operation timed out with error: "
            "not\\r\\nleader\n");
}

TEST_F(LeaveTest, PromptsShowTheNodesAddressesEscapedAndYesRemovesTheOneNamed) {
  // A carriage return, an erase-line code, a right-to-left override or a line separator
  // would have the terminal show another address; JSON's escapes are the tool's, so the
  // printed address reads as the stand-in's text.
  const std::string data =
      R"(good:8088\r\u001b[2KRemove data node other:8088\n\u202e8808:dab\u202c\u2028)";
  // Adds cases that the data address lacks: a one-character C1 control (U+009B), a right-to-left
  // isolate and mark, and the paragraph separator.
  const std::string meta = R"(m1:8091\u001b[8m\u009b2K\u2067\u200f\u2029)";
  data_.On("GET", "/status",
           {Reply(200, R"({"nodeType":"data","tcpAddr":")" + data + R"(","metaAddrs":[")" +
                           remover1_.Addr() + R"("]})")});
  local_meta_.On("GET", "/status", {Reply(200, R"({"httpAddr":")" + meta + R"(","peers":["p"]})")});
  EXPECT_EQ(LeaveBoth({}, "y\nn\n"), std::nullopt);
  EXPECT_EQ(out_.str(), kSearchData + "Remove data node " + data +
                            " from the cluster [y/N]: " + "Removed " + data +
                            " from the cluster\n" + kSearchMeta + "Remove meta node " + meta +
                            " from the cluster [y/N]: \nSuccessfully left cluster\n\n"
                            "  * Removed data node " +
                            data + " from cluster\n  * No meta node removed from cluster\n");
  ASSERT_EQ(Lines(remover1_), std::vector<std::string>{"POST /remove-data"});
  // Escaping is for display alone: the request carries the decoded characters, so the node named
  // by the prompt is the one removed. The carriage return travels as %0D, the escape character as
  // %1B and U+202E as its UTF-8 bytes %E2%80%AE.
  EXPECT_EQ(remover1_.Requests()[0].body,
            "addr=good%3A8088%0D%1B%5B2KRemove+data+node+other%3A8088%0A%E2%80%AE8808%3Adab%E2%80%"
            "AC%E2%80%A8"
            "&force=false&tcpAddr=");
  EXPECT_EQ(Lines(local_meta_), std::vector<std::string>{"GET /status"});
}

TEST_F(LeaveTest, ProbesPassOverOtherNodeTypesInCandidateOrder) {
  data_.On("GET", "/status",
           {Reply(200, R"({"nodeType":"meta","tcpAddr":"other:8088"})"),
            Reply(200, R"({"nodeType":"data","tcpAddr":"h1:8088","metaAddrs":[")" +
                           remover1_.Addr() + R"("]})")});
  EXPECT_EQ(Leave({"-y"}, "", ClosedPort(), PortOf(data_.Addr()), 2), std::nullopt);
  EXPECT_EQ(Lines(data_), (std::vector<std::string>{"GET /status", "GET /status"}));
  EXPECT_NE(out_.str().find("Removed h1:8088 from the cluster\n"), std::string::npos);
}

// The usage text goes to standard output and the option listing to the error stream, so the two
// are kept apart and compared separately.
const std::string kUsage =
    "Usage: verezer-era [options] leave [options]\n"
    "    Removes a node from the cluster. \n\nOptions:\n";
const std::string kListing = "  -y\tAssume Yes to all prompts\n";

TEST_F(LeaveTest, HelpEndsBeforeAnyProbeAndTheAddressArgumentGetsNoRequest) {
  EXPECT_EQ(LeaveBoth({"-h"}, ""), std::nullopt);
  EXPECT_EQ(out_.str(), kUsage);
  EXPECT_EQ(err_.str(), kListing);
  EXPECT_TRUE(data_.Requests().empty());

  // The removals act on the nodes found by the search, so a free argument neither redirects them
  // nor is contacted.
  MetaStub named;
  EXPECT_EQ(LeaveBoth({"-y", named.Addr()}, ""), std::nullopt);
  EXPECT_TRUE(named.Requests().empty());
}

// A mistyped option must not read as a successful leave: status 2, and no node is asked
// anything, so nothing can have been removed.
TEST_F(LeaveTest, OptionErrorsEndWithStatusTwoBeforeAnyProbe) {
  struct Case {
    std::vector<std::string> args;
    // The start of the error stream. The message for -y=maybe goes on after this prefix, so the
    // test matches the start and the end rather than the whole text.
    std::string line;
  };
  const Case cases[] = {
      {{"-Y"}, "flag provided but not defined: -Y\n"},
      {{"-y=maybe"}, "invalid boolean value \"maybe\" for -y: "},
      {{"---y"}, "bad flag syntax: ---y\n"},
  };
  for (const Case& c : cases) {
    out_ = {};
    err_ = {};
    // The answers would confirm both removals if the command went on past the option error.
    EXPECT_EQ(LeaveBoth(c.args, "y\ny\n"), 2) << c.args[0];
    EXPECT_EQ(out_.str(), kUsage) << c.args[0];
    EXPECT_TRUE(err_.str().starts_with(c.line)) << err_.str();
    EXPECT_TRUE(err_.str().ends_with(kListing)) << err_.str();
  }
  // Requests add up over the loop, so one check after it covers all the cases.
  EXPECT_TRUE(data_.Requests().empty());
  EXPECT_TRUE(local_meta_.Requests().empty());
}

}  // namespace
}  // namespace rivezara::cmd::verezer_era::leave
