// What the tool reads whole or line by line from the operator, through the binary: endless
// answers and configurations end promptly with a refusal or an error and send nothing, and
// configuration keys past the nesting limit are refused before the TOML library reads them.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/os/test_dir.h"
#include "tests/e2e/commands.h"

namespace rivezara::tests {
namespace {

// Well above what the tool needs for a 64 MiB document under the sanitizers, well below
// what a read without end reaches before the time-out.
constexpr long kMaxPeakKiB = 320 << 10;

// One run with /dev/zero as standard input, against a stand-in that must receive nothing.
struct Case {
  std::string name;
  std::vector<std::string> args;  // "@" stands for the stand-in's address, here and in `want`
  Printed want;
};

void RunFromZeros(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    MetaStub stub;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "@" ? stub.Addr() : a);
    ProcessOptions options;
    options.stdin_path = "/dev/zero";
    options.timeout_ms = 20000;
    const ProcessResult r = RunAgainst(stub, args, options);
    std::string out = c.want.out;
    if (const size_t at = out.find('@'); at != std::string::npos) out.replace(at, 1, stub.Addr());
    EXPECT_EQ(r.out, out) << c.name;
    EXPECT_EQ(WithoutConfigLog(r.err), c.want.err) << c.name;
    EXPECT_EQ(r.status, c.want.status) << c.name;
    EXPECT_LT(r.peak_rss_kib, kMaxPeakKiB) << c.name;
    EXPECT_TRUE(stub.Requests().empty()) << c.name;
  }
}

TEST(InputBoundsTest, AnEndlessAnswerIsARefusal) {
  // The answer echoed is what was read: the bound's worth of zero bytes.
  const std::string zeros(4096, '\0');
  RunFromZeros({
      {"remove-meta -force",
       {"remove-meta", "-force", "-tcpAddr", "t:1", "m:1"},
       {"Force remove m:1 from the cluster [y/N]:" + zeros + "\n", "", 0}},
      {"remove-meta",
       {"remove-meta", "@"},
       {"Remove @ from the cluster [y/N]: " + zeros + "\n", "", 0}},
  });
}

TEST(InputBoundsTest, AnEndlessConfigurationIsRefusedNamingItsSourceAndTheLimit) {
  RunFromZeros({
      {"-config",
       {"-config", "/dev/zero", "show"},
       {"", "parse config: read /dev/zero: larger than 64 MiB\n", 1}},
      {"set-config path",
       {"ldap", "set-config", "/dev/zero"},
       {"", "ldap: set-config: read /dev/zero: larger than 64 MiB\n", 1}},
      {"set-config stdin",
       {"ldap", "set-config", "-"},
       {"", "ldap: set-config: read standard input: larger than 64 MiB\n", 1}},
      {"verify path",
       {"ldap", "verify", "-ldap-config", "/dev/zero"},
       {"", "ldap: verify: read /dev/zero: larger than 64 MiB\n", 1}},
  });
}

TEST(InputBoundsTest, ConfigurationKeysPastTheNestingLimitAreRefused) {
  os::TestDir dir;
  auto file = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return dir / name;
  };
  auto dotted = [](size_t parts) {
    std::string key = "x";
    for (size_t i = 1; i < parts; ++i) key += ".x";
    return key;
  };
  const std::string deep = dotted(150'000);
  const std::string refused = "parse config: toml: line 1: key of more than 256 parts\n";
  struct DepthCase {
    std::string name, text, err;
  } cases[] = {
      {"dotted key", deep + " = 1\n", refused},
      {"table header", "[" + deep + "]\n", refused},
      {"array-of-tables header", "[[" + deep + "]]\n", refused},
      {"257 parts", "[" + dotted(257) + "]\n", refused},
      // Read, then found without the metadata directory.
      {"256 parts", "[" + dotted(256) + "]\n" + dotted(256) + " = 1\n",
       "Meta.Dir must be specified\n"},
  };
  for (const DepthCase& c : cases) {
    MetaStub stub;
    const ProcessResult r = RunAgainst(stub, {"-config", file("c.toml", c.text), "show"});
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(WithoutConfigLog(r.err), c.err) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(stub.Requests().empty()) << c.name;
  }
}

}  // namespace
}  // namespace rivezara::tests
