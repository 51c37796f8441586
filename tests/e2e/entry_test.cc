// The entry point through the real binary: usage, global options, the configuration file
// and the exit statuses.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/meta_stub.h"
#include "tests/support/process.h"

namespace rivezara::tests {
namespace {

// The usage goes to standard output and stops after "Options:", because the option list itself,
// kDefaults, goes to standard error. Whole-text comparison also fixes the order of the words.
const char kUsage[] =
    "Usage: verezer-era [options] <command> [options] [<args>]\n"
    "\n"
    "Available commands are:\n"
    "   add-data            Add a data node\n"
    "   add-meta            Add a meta node\n"
    "   backup              Backup a cluster\n"
    "   copy-shard          Copy a shard between data nodes\n"
    "   copy-shard-status   Show all active copy shard tasks\n"
    "   join                Join a meta or data node\n"
    "   kill-copy-shard     Abort an in-progress shard copy\n"
    "   ldap                Various LDAP operations\n"
    "   leave               Remove a meta or data node\n"
    "   remove-data         Remove a data node\n"
    "   remove-meta         Remove a meta node\n"
    "   remove-shard        Remove a shard from a data node\n"
    "   restore             Restore a backup of a cluster\n"
    "   show                Show cluster members\n"
    "   show-shards         Shows the shards in a cluster\n"
    "   update-data         Update a data node\n"
    "   token               Generates a signed JWT token\n"
    "   truncate-shards     Truncate current shards\n"
    "   entropy             Various entropy operations\n"
    "\n"
    "Options:\n"
    "\n";

// Option texts stand on their own line after four spaces and a tab, except for -k, whose
// one-letter name without a value leaves room for the text on the same line.
const char kDefaults[] =
    "  -auth-type string\n"
    "    \tType of authentication to use (none, basic, jwt) (default \"none\")\n"
    "  -bind string\n"
    "    \tBind HTTP address of a meta node (default \"localhost:8091\")\n"
    "  -bind-tls\n"
    "    \tUse TLS\n"
    "  -config string\n"
    "    \tConfig file path\n"
    "  -k\tSkip certficate verification (ignored without -bind-tls)\n"
    "  -pwd string\n"
    "    \tPassword (ignored without -auth-type basic)\n"
    "  -secret string\n"
    "    \tJWT shared secret (ignored without -auth-type jwt)\n"
    "  -user string\n"
    "    \tUser name (ignored without -auth-type basic | jwt)\n";

TEST(EntryTest, UsageAndOptionProblems) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const std::string usage = kUsage;
  const std::string defaults = kDefaults;
  // Status 2 marks a run that ended while the options were parsed, help included; status 1 marks
  // options that parsed but a missing or unknown word or a refused -auth-type. That refusal is
  // printed on standard output ahead of the usage, and comes before the word is looked up, as the
  // row without a word shows. Two dashes are accepted, three are bad syntax.
  const Case cases[] = {
      {{}, usage, defaults, 1},
      {{"Show"}, usage, defaults, 1},
      {{"nosuchword", "x"}, usage, defaults, 1},
      {{"-h"}, usage, defaults, 2},
      {{"--help", "show"}, usage, defaults, 2},
      {{"-x", "show"}, usage, "flag provided but not defined: -x\n" + defaults, 2},
      {{"-bind"}, usage, "flag needs an argument: -bind\n" + defaults, 2},
      {{"---bind=x"}, usage, "bad flag syntax: ---bind=x\n" + defaults, 2},
      {{"-auth-type", "ldap", "show"}, "invalid -auth-type: ldap\n" + usage, defaults, 1},
      {{"-auth-type=LDAP"}, "invalid -auth-type: LDAP\n" + usage, defaults, 1},
  };
  for (const Case& c : cases) {
    // The run without arguments has no args[0] to use as a label.
    std::string name = c.args.empty() ? "(none)" : c.args[0];
    ProcessResult r = RunTool(c.args);
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_EQ(r.status, c.status) << name;
  }
}

TEST(EntryTest, BadBooleanValueNamesTheOption) {
  ProcessResult r = RunTool({"-bind-tls=maybe", "show"});
  EXPECT_EQ(r.status, 2);
  // Only the start is compared; the reason that follows the colon is left open.
  EXPECT_TRUE(r.err.starts_with("invalid boolean value \"maybe\" for -bind-tls: ")) << r.err;
  EXPECT_EQ(r.out, kUsage);
}

// Gives each test a directory of its own, so that the configuration path is known exactly and can
// be compared with the one the tool logs.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "entryXXXXXX").string();
    // mkdtemp overwrites the six X in place, so it needs a writable buffer, and dir_ is set only
    // afterwards. If it fails, the test body is skipped and dir_ stays empty, which leaves
    // TearDown nothing to remove.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& text) {
    std::string path = dir_ + "/meta.toml";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool is started. A second call in the same test replaces the file.
    std::ofstream(path) << text;
    return path;
  }
  // What follows the log line of loading `path`, which must open standard error: a logfmt
  // entry, as the tool's other log entries on a pipe, its text unchanged.
  static std::string AfterLoadingLine(const std::string& err, const std::string& path) {
    const size_t end = err.find('\n');
    const std::string line = err.substr(0, end);
    // The path is captured and compared as plain text instead of being built into the pattern,
    // where its dots would match any character. As the whole line must match, anything logged
    // after the path lands in the capture and fails the comparison.
    static const RE2 kLine(
        R"(ts=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z lvl=info )"
        R"(msg="Loading configuration file" log_id=[0-9A-Za-z_~]{11} path=(.*))");
    std::string logged_path;
    EXPECT_TRUE(RE2::FullMatch(line, kLine, &logged_path) && logged_path == path) << err;
    // A failed match above is recorded but does not stop the test, so the remainder is returned
    // either way. Without a newline there is no remainder.
    return end == std::string::npos ? "" : err.substr(end + 1);
  }
  std::string dir_;
};

TEST_F(ConfigFileTest, FailuresBeforeAnyCommandRuns) {
  struct Case {
    std::string name;
    std::string file;  // empty: no file at all
    std::vector<std::string> extra;
    std::map<std::string, std::string> env;
    std::string err;
  };
  // The smallest file that loads. It ends inside the [meta] table, so a line appended to it, such
  // as gossip-frequency, becomes a key of that table until a new header like [tls] follows.
  const std::string good = "[meta]\ndir = \"/var/lib/meta\"\n";
  const Case cases[] = {
      {"missing file",
       "",
       {},
       {},
       "parse config: open " + dir_ + "/meta.toml: no such file or directory\n"},
      {"no dir", "[meta]\nbind-address = \":1\"\n", {}, {}, "Meta.Dir must be specified\n"},
      {"gossip too low",
       good + "gossip-frequency = \"100ms\"\n",
       {},
       {},
       "gossiping frequency 100ms is too low (minimum 250ms)\n"},
      {"bad override",
       good,
       {},
       {{"RIVEZARA_META_AUTH_ENABLED", "yes"}},
       "apply env config: failed to apply RIVEZARA_META_AUTH_ENABLED to AuthEnabled using "
       "type bool and value 'yes'\n"},
      {"bad cipher with tls",
       good + "[tls]\nciphers = [\"TLS_FOO\"]\n",
       {"-bind-tls"},
       {},
       "unknown cipher suite: \"TLS_FOO\". available ciphers: "},
  };
  for (const Case& c : cases) {
    // Even for the missing file the loading entry is expected first, so it must be logged before
    // the file is opened.
    std::string path = c.file.empty() ? dir_ + "/meta.toml" : Write(c.file);
    std::vector<std::string> args = c.extra;
    // The unknown word would bring the usage on standard output if the run got as far as choosing
    // a command. The empty output checked below therefore shows that the configuration stopped it
    // earlier, as the status is 1 in both cases.
    args.insert(args.end(), {"-config", path, "nosuchword"});
    ProcessOptions opts;
    opts.env = c.env;
    ProcessResult r = RunTool(args, opts);
    EXPECT_EQ(r.status, 1) << c.name;
    // A prefix is enough because the cipher message goes on with a list of available suites that
    // is not fixed here.
    EXPECT_TRUE(AfterLoadingLine(r.err, path).starts_with(c.err)) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    std::filesystem::remove(path);
  }
}

TEST_F(ConfigFileTest, ValidFileReachesDispatchAndSkipVerifyIgnoresTheTlsSection) {
  // The same cipher name is refused above with -bind-tls alone. Here it must pass twice: without
  // TLS, and with TLS when -k is given. Status 1 then comes from the unknown word, as the usage
  // shows.
  std::string path = Write("[meta]\ndir = \"/var/lib/meta\"\n[tls]\nciphers = [\"TLS_FOO\"]\n");
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"-config", path, "nosuchword"},
           std::vector<std::string>{"-bind-tls", "-k", "-config", path, "nosuchword"},
       }) {
    ProcessResult r = RunTool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(AfterLoadingLine(r.err, path), kDefaults);
  }
}

// What a script captures of a run with -config is the command's result alone.
TEST_F(ConfigFileTest, StandardOutputHoldsOnlyTheResult) {
  // The token run gets no -secret, so the key has to come from shared-secret in this file.
  std::string path = Write("[meta]\ndir = \"/m\"\nshared-secret = \"from-file\"\n");
  ProcessResult token = RunTool({"-config", path, "-auth-type", "jwt", "-user", "bob", "token"});
  EXPECT_EQ(token.status, 0) << token.err;
  EXPECT_TRUE(RE2::FullMatch(token.out, R"([\w-]+\.[\w-]+\.[\w-]+\n)")) << token.out;
  EXPECT_EQ(AfterLoadingLine(token.err, path), "");

  // Saved, the configuration is what the cluster holds, fit to be uploaded again.
  MetaStub stub;
  // Inside the raw string \n stays a JSON escape and becomes a newline only when the tool decodes
  // it. The tool then adds one of its own, hence the two newlines expected below.
  stub.On("GET", "/ldap/v1/config", {StubReply{200, R"({"original":"enabled = true\n"})", {}, {}}});
  ProcessResult saved = RunTool({"-bind", stub.Addr(), "-config", path, "ldap", "get-config"});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "enabled = true\n\n");
  EXPECT_EQ(AfterLoadingLine(saved.err, path), "");
}

TEST_F(ConfigFileTest, EmptyBindTakesTheFileAddressAndTheFileSecretSignsTokens) {
  MetaStub stub;
  stub.On("GET", "/show-cluster", {StubReply{200, R"({"data":[],"meta":[]})", {}, {}}});
  // bind-address must precede the [meta] header, since a TOML key belongs to the table opened
  // last.
  std::string path = Write("bind-address = \"" + stub.Addr() +
                           "\"\n[meta]\ndir = \"/m\"\nshared-secret = \"from-file\"\n");

  // An empty -bind differs from leaving the option out, which would mean localhost:8091. The
  // stub's address is given only in the file, so a request arriving there proves that the file's
  // value was used.
  ProcessResult r = RunTool({"-bind=", "-auth-type", "jwt", "-config", path, "show"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto requests = stub.Requests();
  // Stops the test here if the count is wrong, because the next check reads requests[0].
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].Header("Authorization").starts_with("Bearer "))
      << requests[0].Header("Authorization");
}

}  // namespace
}  // namespace rivezara::tests
