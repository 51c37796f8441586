// The membership words (add-data, add-meta, remove-data, remove-meta, remove-shard,
// update-data) through the binary against a stand-in meta node.
#include <gtest/gtest.h>

#include <functional>

#include "tests/e2e/commands.h"

namespace rivezara::tests {
namespace {

// One run against a fresh stand-in: its script, the arguments after -bind, standard input,
// what it prints and the requests it makes. "@" in texts stands for the stand-in's address.
struct Case {
  std::string name;
  // May be nullptr for runs that are expected to stop before they send anything.
  std::function<void(MetaStub&)> script;
  std::vector<std::string> args;
  std::string stdin_text;
  Printed want;
  // Compared whole and in order, so an empty list asserts that the tool sent nothing. Form bodies
  // are written encoded, with ":" as %3A.
  std::vector<std::string> requests;
};

// Replaces each "@" in a copy of the text, leaving the case untouched. The search starts again
// from the beginning after each replacement, so the address must not contain "@" itself, or the
// loop would not end.
std::string Fill(std::string text, const std::string& addr) {
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, addr);
  return text;
}

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    MetaStub stub;
    // Calling an empty std::function throws, so cases without a script skip this step.
    if (c.script) c.script(stub);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Fill(a, stub.Addr()));
    ProcessResult r = RunAgainst(stub, args, c.stdin_text);
    const std::string addr = stub.Addr();
    ExpectPrinted(r, {Fill(c.want.out, addr), Fill(c.want.err, addr), c.want.status}, c.name);
    std::vector<std::string> requests;
    for (const std::string& line : c.requests) requests.push_back(Fill(line, addr));
    EXPECT_EQ(Received(stub), requests) << c.name;
  }
}

// Builds the script for a command that needs a single endpoint. The captures are copies because
// the returned function runs after the parameters are gone.
std::function<void(MetaStub&)> Answer(std::string method, std::string path, StubReply reply) {
  return [=](MetaStub& s) { s.On(method, path, {reply}); };
}

// Expected on standard output with status 2, both for -h and for an unknown flag; the latter adds
// the parser's line on standard error.
const std::string kAddMetaUsage =
    "Usage: verezer-era [options] add-meta <addr>\n"
    "    Adds a meta node to the cluster\n\n"
    "Arguments:\n"
    "    <addr> is the HTTP bind address of the meta node.\n";

// An absent address is refused locally with the name of the empty value, tcpAddr or httpAddr, and
// no request. A refusal by the node shows the "error" text of its JSON answer after the command's
// name, and the single request listed shows that this 500 is not retried. A second argument to
// add-data is ignored.
TEST(AddTest, DataAndMetaNodes) {
  RunCases({
      // The answer's address is printed, not the one typed.
      {"add-data",
       Answer("POST", "/add-data", Reply(200, R"({"id":4,"tcpAddr":"real:8088"})")),
       {"add-data", "typed:8088", "ignored"},
       "",
       {"Added data node 4 at real:8088\n", "", 0},
       {"POST /add-data addr=typed%3A8088"}},
      {"add-data without address",
       nullptr,
       {"add-data"},
       "",
       {"", "add-data: tcpAddr value is empty\n", 1},
       {}},
      {"add-data refused",
       Answer("POST", "/add-data", Reply(500, R"({"error":"node is down"})")),
       {"add-data", "h:8088"},
       "",
       {"", "add-data: operation exited with error: node is down\n", 1},
       {"POST /add-data addr=h%3A8088"}},
      {"add-meta",
       Answer("POST", "/join", Reply(200, R"({"id":2,"httpAddr":"m2:8091"})")),
       {"add-meta", "m2:8091"},
       "",
       {"Added meta node 2 at m2:8091\n", "", 0},
       {"POST /join addr=m2%3A8091"}},
      {"add-meta without address",
       nullptr,
       {"add-meta"},
       "",
       {"", "add-meta: httpAddr value is empty\n", 1},
       {}},
      // A parse problem never adds the address that follows it.
      {"add-meta -x",
       nullptr,
       {"add-meta", "-x", "m2:8091"},
       "",
       {kAddMetaUsage, "flag provided but not defined: -x\n", 2},
       {}},
      {"add-meta -h", nullptr, {"add-meta", "-h", "m2:8091"}, "", {kAddMetaUsage, "", 2}, {}},
  });
}

// An address with NUL, ESC, a line feed, a left-to-right override and a paragraph separator,
// as JSON writes it and as the tool prints it: escaped, so that the result stays one line of
// plain text in the order it was sent.
const std::string kForgedAddr = R"(a\u0000b\u001b[31mred\n99 forged:8088\u202d\u2029)";

// The same raw string serves as JSON in the answer and as the expected output. Its \n is a
// backslash and a letter, so the one real line feed expected is the closing one. Each of the three
// commands takes the address from its own answer, hence a case for each.
TEST(AddTest, TheAnswersAddressIsEscapedOnTheResultLine) {
  const std::string f = kForgedAddr;
  RunCases({
      {"add-data",
       Answer("POST", "/add-data", Reply(200, R"({"id":5,"tcpAddr":")" + f + R"("})")),
       {"add-data", "h:8088"},
       "",
       {"Added data node 5 at " + f + "\n", "", 0},
       {"POST /add-data addr=h%3A8088"}},
      {"add-meta",
       Answer("POST", "/join", Reply(200, R"({"id":2,"httpAddr":")" + f + R"("})")),
       {"add-meta", "m2:8091"},
       "",
       {"Added meta node 2 at " + f + "\n", "", 0},
       {"POST /join addr=m2%3A8091"}},
      {"update-data",
       Answer("POST", "/update-data", Reply(200, R"({"id":5,"tcpAddr":")" + f + R"("})")),
       {"update-data", "old:8088", "new:8088"},
       "",
       {"updated data node 5 to " + f + "\n", "", 0},
       {"POST /update-data newAddr=new%3A8088&oldAddr=old%3A8088"}},
  });
}

// The request carries all three fields even when they were not given: force is spelled out as true
// or false, and tcpAddr is sent empty. Both 200 and 204 count as success. With -h the "Options:"
// heading goes to standard output while the listing itself goes to standard error.
TEST(RemoveDataTest, ForceUsageAndMissingAddress) {
  RunCases({
      {"remove-data -force",
       Answer("POST", "/remove-data", Reply(204)),
       {"remove-data", "-force", "h:8088"},
       "",
       {"Removed data node at h:8088\n", "", 0},
       {"POST /remove-data addr=h%3A8088&force=true&tcpAddr="}},
      {"remove-data",
       Answer("POST", "/remove-data", Reply(200)),
       {"remove-data", "h:8088"},
       "",
       {"Removed data node at h:8088\n", "", 0},
       {"POST /remove-data addr=h%3A8088&force=false&tcpAddr="}},
      {"remove-data without address",
       nullptr,
       {"remove-data"},
       "",
       {"", "remove-data: addr value is empty\n", 1},
       {}},
      {"remove-data -h",
       nullptr,
       {"remove-data", "-h"},
       "",
       {"Usage: verezer-era remove-data [options] <addr>\n"
        "    Removes a data node from the cluster\n\n"
        "Options:\n"
        "\nArguments:\n"
        "    <addr> is the TCP bind address of the data node.\n",
        "  -force\n    \tForce the removal of a data node.  Useful if the node is down.\n", 2},
       {}},
  });
}

// Unlike the usage of the other commands here, this one includes its option listing and goes to
// standard error as one block. The line that names the problem stands after it for argument
// problems and before it for a parser problem.
const std::string kRemoveMetaUsage =
    "Usage: verezer-era [options] remove-meta [options] <addr>\n"
    "    Removes a meta node from the cluster.  By default, the local meta node will be\n"
    "    contacted to remove the specified node.  If -bind is specified, the bound address "
    "will be used.\n\n"
    "    To force remove a meta node, bind to an existing meta node and specify\n"
    "    the -tcpAddr and -force options along with the meta nodes HTTP Addr.  Force removing "
    "a meta\n"
    "    node should only be used if the meta node is no longer reachable and is "
    "unrecoverable.\n"
    "    If the node is restarted after being force removed, it may interfere with the "
    "cluster.\n\n"
    "Options:\n"
    "  -force\n"
    "    \tForce the removal of a meta node.  Useful if the node is down.\n"
    "  -tcpAddr string\n"
    "    \tThe TCP address of the node to remove.\n"
    "  -y\tAssume Yes to all prompts\n"
    "\nExamples:\n"
    "    # Remove the local meta node running on :8091\n"
    "    $ verezer-era remove-meta localhost:8091\n\n"
    "    # Remove the meta node running on meta2:8091\n"
    "    $ verezer-era remove-meta meta2:8091\n\n"
    "    # Force remove the meta node that existed at meta2:8091 using the local meta node\n"
    "    $ verezer-era remove-meta -force -tcpAddr meta2:8089 meta2:8091\n\n"
    "    # Force remove the meta node that existed at meta2:8091 using the meta1:8091\n"
    "    $ verezer-era -bind meta1:8091 remove-meta -force -tcpAddr meta2:8089 meta2:8091\n\n";

// The arguments are checked before the question is asked and before any request, so standard
// output stays empty. A wrong set of arguments ends with status 1, an unknown flag with status 2.
TEST(RemoveMetaTest, ArgumentProblemsPrintTheUsageOnStandardError) {
  RunCases({
      {"-force without -tcpAddr",
       nullptr,
       {"remove-meta", "-force", "m2:8091"},
       "",
       {"", kRemoveMetaUsage + "remove-meta: -tcpAddr is required with -force\n", 1},
       {}},
      {"no address",
       nullptr,
       {"remove-meta", "-y"},
       "",
       {"", kRemoveMetaUsage + "remove-meta: addr is required\n", 1},
       {}},
      {"two addresses",
       nullptr,
       {"remove-meta", "m2:8091", "m3:8091"},
       "",
       {"", kRemoveMetaUsage + "remove-meta: unknown argument: m3:8091\n\n", 1},
       {}},
      {"-x",
       nullptr,
       {"remove-meta", "-x", "m2:8091"},
       "",
       {"", "flag provided but not defined: -x\n" + kRemoveMetaUsage, 2},
       {}},
  });
}

// Blanks around the answer and its case do not matter, but it must be the single letter: "yes", an
// empty line and the end of input all count as no, which ends with status 0 and sends nothing. The
// answer is echoed as read and followed by a line feed, so "y\n" leaves a blank line before the
// result and a bare "y" does not.
TEST(RemoveMetaTest, ConfirmationAcceptsOnlyY) {
  // The refusal cases get this script too, although they must not use it: their empty request
  // lists show that neither endpoint was called.
  auto status_and_leave = [](MetaStub& s) {
    s.On("GET", "/status", {Reply(200, R"({"nodeType":"meta"})")});
    s.On("POST", "/leave", {Reply(204)});
  };
  // The "@" is filled in by RunCases like those in the cases.
  const std::string ask = "Remove @ from the cluster [y/N]: ";
  // The order counts: the node must have reported that it is a meta node before it is told to
  // leave.
  const std::vector<std::string> removed = {"GET /status", "POST /leave"};
  RunCases({
      // Without -force the node being removed is asked itself: its status, then to leave.
      {"y",
       status_and_leave,
       {"remove-meta", "@"},
       "y\n",
       {ask + "y\n\nRemoved meta node at @\n", "", 0},
       removed},
      {"Y among blanks",
       status_and_leave,
       {"remove-meta", "@"},
       "  Y \t\n",
       {ask + "  Y \t\n\nRemoved meta node at @\n", "", 0},
       removed},
      {"yes", status_and_leave, {"remove-meta", "@"}, "yes\n", {ask + "yes\n\n", "", 0}, {}},
      {"empty line", status_and_leave, {"remove-meta", "@"}, "\n", {ask + "\n\n", "", 0}, {}},
      {"end of input", status_and_leave, {"remove-meta", "@"}, "", {ask + "\n", "", 0}, {}},
      // -force goes to the configured meta node, and asks without a blank after the colon.
      {"force",
       Answer("POST", "/remove", Reply(204)),
       {"remove-meta", "-force", "-tcpAddr", "m2:8089", "m2:8091"},
       "y",
       {"Force remove m2:8091 from the cluster [y/N]:y\nRemoved meta node at m2:8091\n", "", 0},
       {"POST /remove force=true&httpAddr=m2%3A8091&tcpAddr=m2%3A8089"}},
      {"-y asks nothing",
       status_and_leave,
       {"remove-meta", "-y", "@"},
       "",
       {"Removed meta node at @\n", "", 0},
       removed},
  });
}

// With -y no question is printed, so standard output must be empty. The node reports an error
// instead of its type, and the command has to give up without asking it to leave.
TEST(RemoveMetaTest, NodeThatDoesNotAnswerAsMetaNode) {
  MetaStub stub;
  // The "error" text of this answer comes back at the end of the command's last line.
  stub.On("GET", "/status", {Reply(503, R"({"error":"starting"})")});
  ProcessResult r = RunAgainst(stub, {"remove-meta", "-y", stub.Addr()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The client's retry log lines come first; the command's error is the last line.
  const std::string want = "remove-meta: unable to determine if " + stub.Addr() +
                           " is a meta node: operation timed out with error: starting\n";
  // Must stop the test on a shorter output: the subtraction in the next line is unsigned and would
  // wrap around, and substr would throw.
  ASSERT_GE(r.err.size(), want.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - want.size()), want);
  // The number of attempts is left open because the client retries; what matters is that each was
  // a status request and that no POST /leave slipped in.
  for (const std::string& line : Received(stub)) EXPECT_EQ(line, "GET /status");
}

// An id is a plain unsigned 64-bit decimal: 18446744073709551615, which is 2^64 - 1, passes and
// the next number is out of range. A sign or trailing letters are a syntax error, and an absent id
// is parsed as an empty text, hence the empty quotes in that message. The source is checked first,
// so without arguments the complaint is about src.
TEST(RemoveShardTest, IdsAndSource) {
  RunCases({
      {"removed",
       Answer("POST", "/remove-shard", Reply(204)),
       {"remove-shard", "h:8088", "18446744073709551615"},
       "",
       {"Removed shard 18446744073709551615 from h:8088\n", "", 0},
       {"POST /remove-shard shard=18446744073709551615&src=h%3A8088"}},
      {"no source", nullptr, {"remove-shard"}, "", {"", "remove-shard: src is required\n", 1}, {}},
      {"no id",
       nullptr,
       {"remove-shard", "h:8088"},
       "",
       {"", "remove-shard: Invalid shardID: : parsing \"\": invalid syntax\n", 1},
       {}},
      {"not a number",
       nullptr,
       {"remove-shard", "h:8088", "12x"},
       "",
       {"", "remove-shard: Invalid shardID: 12x: parsing \"12x\": invalid syntax\n", 1},
       {}},
      {"signed",
       nullptr,
       {"remove-shard", "h:8088", "+12"},
       "",
       {"", "remove-shard: Invalid shardID: +12: parsing \"+12\": invalid syntax\n", 1},
       {}},
      {"too large",
       nullptr,
       {"remove-shard", "h:8088", "18446744073709551616"},
       "",
       {"",
        "remove-shard: Invalid shardID: 18446744073709551616: parsing "
        "\"18446744073709551616\": value out of range\n",
        1},
       {}},
  });
}

// The first argument after the word is the old address and the second the new one, with no special
// meaning for "--". In that case "old:8088" therefore becomes the new address and the third
// argument is not used.
TEST(UpdateDataTest, AddressesByPosition) {
  // The reply is the same whatever was asked, so both successful cases print the same line and the
  // request list alone tells them apart.
  auto updated = Answer("POST", "/update-data", Reply(200, R"({"id":5,"tcpAddr":"new:8088"})"));
  RunCases({
      {"updated",
       updated,
       {"update-data", "old:8088", "new:8088"},
       "",
       {"updated data node 5 to new:8088\n", "", 0},
       {"POST /update-data newAddr=new%3A8088&oldAddr=old%3A8088"}},
      // The positions are those of the command line: "--" is the old address.
      {"--",
       updated,
       {"update-data", "--", "old:8088", "new:8088"},
       "",
       {"updated data node 5 to new:8088\n", "", 0},
       {"POST /update-data newAddr=old%3A8088&oldAddr=--"}},
      {"one address",
       nullptr,
       {"update-data", "old:8088"},
       "",
       {"", "update-data: addr value is empty\n", 1},
       {}},
  });
}

}  // namespace
}  // namespace rivezara::tests
