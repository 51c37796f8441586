// The ldap word and its sub-commands through the binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/commands.h"

namespace rivezara::tests {
namespace {

// The text stops after "Options:" because the options themselves are expected on the other stream,
// so the two streams are compared apart. The comparison is by equality: a changed blank or line
// break in the tool's text fails the test.
const std::string kLdapUsage =
    "Usage: verezer-era [options] ldap <command> [options] [<args>]\n\n"
    "Available commands are:\n"
    "   get-config    Get the LDAP config for the entire cluster\n"
    "   set-config    Set the LDAP config for the entire cluster\n"
    "   sample-config Print out a sample LDAP config\n"
    "   verify        Attempt to authenticate using LDAP, and emit a verbose log\n\n"
    "   purge-cache Clear the cache on all data nodes\n"
    "   warm-cache  Download group membership from configured LDAP server and preload cache "
    "on data nodes\n\n"
    "Options:\n\n";

// Shared by two kinds of refusal: a wrong number of paths gives this text alone with status 1,
// while an unknown flag adds the parser's line on standard error and ends with status 2.
const std::string kSetConfigUsage =
    "Usage: verezer-era ldap set-config CONFIG_TOML_PATH\n"
    "    Uploads the given LDAP config to the cluster.\n\n"
    "Arguments:\n"
    "    CONFIG_TOML_PATH: path to LDAP config on disk.\n"
    "                      Use - to read from stdin.\n";

// Expected when the credentials are neither absent nor a pair: one or three arguments end with
// status 1 before a request is made.
const std::string kVerifyUsage =
    "Usage: verezer-era ldap verify [-ldap-config LDAP_CONFIG_PATH] [USERNAME PASSWORD]\n"
    "    Emits a verbose log of attempting to connect to LDAP with the given config and "
    "credentials.\n\n"
    "Options:\n"
    "    -ldap-config: path to LDAP config on disk. Use - to read from stdin.\n"
    "                  If not provided, uses the config stored on the server.\n"
    "Arguments:\n"
    "    USERNAME, PASSWORD: credentials to use in authentication attempt.\n";

// Expected both for an unknown flag, with status 2, and for a stray argument, with status 1.
const std::string kWarmUsage =
    "Usage: verezer-era ldap warm-cache [-cancel | -status]\n"
    "    Downloads LDAP group membership and loads the cache on all data nodes with that "
    "information.\n\n"
    "    If -cancel is provided, it cancels an in-progress cache warm.\n"
    "    If -status is provided, it prints whether a cache warm is running, or the status of "
    "the last run.\n"
    "    Otherwise, it requests a cache warm.\n";

// One run of the tool and what it must leave behind. The tests fill the fields by position, so two
// neighbouring texts given in the wrong order would still compile.
struct Case {
  std::string name;
  std::vector<std::string> args;
  // An empty text is an input that ends at once: "set-config -" with it is expected to upload an
  // empty configuration, not to fail.
  std::string stdin_text;
  Printed want;
  // Each entry is the method, the path and, if there is one, the form body as encoded on the wire:
  // "enabled = true\n" becomes "config=enabled+%3D+true%0A". The list is compared whole and in
  // order, so an empty one asserts that nothing was sent.
  std::vector<std::string> requests;
};

// GoogleTest builds a new fixture object for each TEST_F, so the directory and its two files are
// made afresh before each test and removed after it.
class LdapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share the name, which works because each directory is removed before the next SetUp.
    dir_ = std::filesystem::temp_directory_path() / ("ldap_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // the file closed before the tool opens it.
    std::ofstream(dir_ / "ldap.toml") << "enabled = true\n";
    // Opening for output is enough to create a file of zero bytes. No test creates missing.toml,
    // which the case of a failed open relies on.
    std::ofstream(dir_ / "empty.toml");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Every case against a stand-in that answers each LDAP request with success.
  static void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      MetaStub stub;
      // In the raw string the \n is a JSON escape, which the tool has to decode. The expected
      // output then has two line feeds: the configuration's own and one the tool adds.
      stub.On("GET", "/ldap/v1/config", {Reply(200, R"({"original":"enabled = true\n"})")});
      stub.On("POST", "/ldap/v1/config", {Reply(204)});
      stub.On("POST", "/ldap/v1/verify", {Reply(200, "bind ok; search ok")});
      stub.On("POST", "/ldap/v1/cache-purge", {Reply(204)});
      // One path serves three uses, so the reply is worked out from the request: GET reports the
      // state, POST without a body starts a warming, and POST with one, such as cancel=1, cancels
      // it. Other paths get 404.
      stub.Otherwise([](const StubRequest& r) {
        if (r.path != "/ldap/v1/cache-warm") return Reply(404);
        if (r.method == "GET") return Reply(200, R"({"status":"running"})");
        return Reply(r.body.empty() ? 201 : 204);
      });
      ExpectPrinted(RunAgainst(stub, c.args, c.stdin_text), c.want, c.name);
      // Compared apart from the output, since a run could print the right text and still send a
      // wrong or superfluous request.
      EXPECT_EQ(Received(stub), c.requests) << c.name;
    }
  }

  std::filesystem::path dir_;
};

// The capital letter in "Verify" matters: sub-command words are matched with their case, so it is
// treated like a missing word.
TEST_F(LdapTest, SubCommandWords) {
  const std::string listing =
      "  -auth-type string\n"
      "    \tType of authentication to use (none, basic, jwt) (default \"none\")\n";
  // The first element spells out its type so that the type of the list can be deduced; the second
  // is then converted to it.
  for (std::vector<std::string> args : {std::vector<std::string>{"ldap"}, {"ldap", "Verify"}}) {
    MetaStub stub;
    ProcessResult r = RunAgainst(stub, args);
    // If the output is shorter than the listing, substr returns what there is and the comparison
    // fails without an exception.
    EXPECT_EQ(r.out, kLdapUsage);
    // The listing of the global options follows on standard error.
    EXPECT_EQ(r.err.substr(0, listing.size()), listing);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(stub.Requests().empty());
  }
}

TEST_F(LdapTest, SampleConfigNeedsNoMetaNode) {
  MetaStub stub;
  ProcessResult r = RunAgainst(stub, {"ldap", "sample-config", "extra"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Must stop the test here: with fewer than two characters the unsigned subtraction in the next
  // line would wrap around and substr would throw.
  ASSERT_GE(r.out.size(), 2u);
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
  // Pins the length of the sample without repeating its text; the two closing line feeds are part
  // of the count.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 61);
  // Searching backwards from position 0 can match at the very start only, so a result of 0 means
  // the output begins with this line.
  EXPECT_EQ(r.out.rfind("# Sample TOML for ldap config.\n", 0), 0u);
  EXPECT_TRUE(stub.Requests().empty());
}

// Nothing is trimmed on the way up: the leading blank and both line feeds of " a = 1\n\n" arrive
// as "+a+%3D+1%0A%0A".
TEST_F(LdapTest, ConfigurationTextTravelsUnchanged) {
  RunCases({
      {"get-config",
       {"ldap", "get-config"},
       "",
       {"enabled = true\n\n", "", 0},
       {"GET /ldap/v1/config"}},
      {"get-config -h",
       {"ldap", "get-config", "-h"},
       "",
       {"Usage: verezer-era ldap get-config\n"
        "    Prints the LDAP config of the cluster to stdout\n",
        "", 1},
       {}},
      {"set-config file",
       {"ldap", "set-config", Path("ldap.toml")},
       "",
       {"", "", 0},
       {"POST /ldap/v1/config config=enabled+%3D+true%0A"}},
      {"set-config stdin",
       {"ldap", "set-config", "-"},
       " a = 1\n\n",
       {"", "", 0},
       {"POST /ldap/v1/config config=+a+%3D+1%0A%0A"}},
      {"set-config empty stdin",
       {"ldap", "set-config", "-"},
       "",
       {"", "", 0},
       {"POST /ldap/v1/config config="}},
      {"set-config no path", {"ldap", "set-config"}, "", {kSetConfigUsage, "", 1}, {}},
      {"set-config two paths", {"ldap", "set-config", "a", "b"}, "", {kSetConfigUsage, "", 1}, {}},
      {"set-config -x",
       {"ldap", "set-config", "-x", "a"},
       "",
       {kSetConfigUsage, "flag provided but not defined: -x\n", 2},
       {}},
      {"set-config missing file",
       {"ldap", "set-config", Path("missing.toml")},
       "",
       {"", "ldap: set-config: open " + Path("missing.toml") + ": no such file or directory\n", 1},
       {}},
  });
}

// A field without a value is left out of the form. One empty credential drops both, so "ann" with
// "" sends the same bare request as no credentials; an empty file drops config, whereas set-config
// posts "config=".
TEST_F(LdapTest, VerifySendsOnlyWhatWasGiven) {
  RunCases({
      {"stored config, no credentials",
       {"ldap", "verify"},
       "",
       {"bind ok; search ok\n", "", 0},
       {"POST /ldap/v1/verify"}},
      {"credentials",
       {"ldap", "verify", "ann", "pw-7Qx"},
       "",
       {"bind ok; search ok\n", "", 0},
       {"POST /ldap/v1/verify password=pw-7Qx&username=ann"}},
      {"one empty credential",
       {"ldap", "verify", "ann", ""},
       "",
       {"bind ok; search ok\n", "", 0},
       {"POST /ldap/v1/verify"}},
      {"config from stdin",
       {"ldap", "verify", "-ldap-config", "-"},
       "x=1",
       {"bind ok; search ok\n", "", 0},
       {"POST /ldap/v1/verify config=x%3D1"}},
      {"empty config file",
       {"ldap", "verify", "-ldap-config", Path("empty.toml")},
       "",
       {"bind ok; search ok\n", "", 0},
       {"POST /ldap/v1/verify"}},
      {"one argument", {"ldap", "verify", "ann"}, "", {kVerifyUsage, "", 1}, {}},
      {"three arguments", {"ldap", "verify", "a", "b", "c"}, "", {kVerifyUsage, "", 1}, {}},
  });
}

TEST_F(LdapTest, VerifyFailureNeverShowsThePassword) {
  MetaStub stub;
  // The answer's own text, "off", does not reach the user: status 501 is reported as the setting
  // to change on the meta server.
  stub.On("POST", "/ldap/v1/verify", {Reply(501, R"({"error":"off"})")});
  ProcessResult r =
      RunAgainst(stub, {"-user", "ann", "-pwd", "pw-global-9", "ldap", "verify", "ann", "pw-7Qx"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ldap: verify: LDAPVerify: meta server has not configured meta.ldap-allowed = true\n");
  EXPECT_EQ(r.status, 1);
  // The global -user and -pwd do not replace the pair being verified, and the single entry shows
  // that a 501 is not retried.
  EXPECT_EQ(Received(stub),
            std::vector<std::string>{"POST /ldap/v1/verify password=pw-7Qx&username=ann"});
}

// The flags choose the request: none posts an empty body, -cancel posts cancel=1, and -status
// turns the call into a GET, whatever else is given.
TEST_F(LdapTest, CachePurgeAndWarm) {
  RunCases({
      {"purge",
       {"ldap", "purge-cache"},
       "",
       {"LDAP cache purged successfully.\n", "", 0},
       {"POST /ldap/v1/cache-purge"}},
      {"purge extra",
       {"ldap", "purge-cache", "now"},
       "",
       {"Usage: verezer-era ldap purge-cache\n"
        "    Instructs all data nodes in the cluster to clear their cached LDAP users and "
        "roles.\n",
        "", 1},
       {}},
      {"warm",
       {"ldap", "warm-cache"},
       "",
       {"LDAP cache warm task initialized successfully.\n", "", 0},
       {"POST /ldap/v1/cache-warm"}},
      {"cancel",
       {"ldap", "warm-cache", "-cancel"},
       "",
       {"LDAP cache warm task canceled.\n", "", 0},
       {"POST /ldap/v1/cache-warm cancel=1"}},
      {"status wins over cancel",
       {"ldap", "warm-cache", "-cancel", "-status"},
       "",
       {"LDAP cache warm status: running\n", "", 0},
       {"GET /ldap/v1/cache-warm"}},
      {"warm -x",
       {"ldap", "warm-cache", "-x"},
       "",
       {kWarmUsage, "flag provided but not defined: -x\n", 2},
       {}},
      {"warm extra", {"ldap", "warm-cache", "now"}, "", {kWarmUsage, "", 1}, {}},
  });
}

// The warming's state is a word on the tool's line and comes out escaped; the configuration
// and the log of a verification are documents the command exists to print, and come out as
// the node sent them.
TEST_F(LdapTest, NodeWordsAreEscapedAndDocumentsPrintedWhole) {
  MetaStub stub;
  stub.On(
      "GET", "/ldap/v1/config",
      {Reply(200,
             R"({"original":"# \u001b[1mbold\u001b[0m\ttab\r\n\u202e\u2028enabled = true\n"})")});
  stub.On("GET", "/ldap/v1/cache-warm",
          {Reply(200, R"({"status":"running\n\u001b[2K\u009b2K\u202edone"})")});
  // This answer is plain text, not JSON, so the bytes are written out: the last three groups are
  // U+202E, U+2066 and U+2029 in UTF-8.
  const std::string log = "bind \x1b[32mok\x1b[0m\r\n\xe2\x80\xae\xe2\x81\xa6search ok\xe2\x80\xa9";
  stub.On("POST", "/ldap/v1/verify", {Reply(200, log)});
  // The expected literal is split after \xa8 because the "e" of "enabled" is a hexadecimal digit
  // and would otherwise be read as part of the escape.
  ExpectPrinted(RunAgainst(stub, {"ldap", "get-config"}),
                {"# \x1b[1mbold\x1b[0m\ttab\r\n\xe2\x80\xae\xe2\x80\xa8"
                 "enabled = true\n\n",
                 "", 0},
                "get-config");
  ExpectPrinted(RunAgainst(stub, {"ldap", "verify"}), {log + "\n", "", 0}, "verify");
  ExpectPrinted(RunAgainst(stub, {"ldap", "warm-cache", "-status"}),
                {"LDAP cache warm status: running\\n\\u001b[2K\\u009b2K\\u202edone\n", "", 0},
                "warm-cache -status");
}

}  // namespace
}  // namespace rivezara::tests
