// The exit status of every command word for a help request and for an option error, row by
// row as the README's table states them, so that a script can tell a mistyped option from
// a run that did its work.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/support/meta_stub.h"
#include "tests/support/process.h"

namespace rivezara::tests {
namespace {

struct Row {
  std::vector<std::string> words;  // what precedes the option; none for the global options
  int help;                        // with -h
  int bad_option;                  // with -x, which no command defines
};

// The README's "Exit status" table.
const Row kTable[] = {
    {{}, 2, 2},
    {{"add-data"}, 2, 2},
    {{"add-meta"}, 2, 2},
    {{"copy-shard"}, 2, 2},
    {{"copy-shard-status"}, 2, 2},
    {{"join"}, 2, 2},
    {{"kill-copy-shard"}, 2, 2},
    {{"remove-data"}, 2, 2},
    {{"remove-meta"}, 2, 2},
    {{"remove-shard"}, 2, 2},
    {{"restore"}, 2, 2},
    {{"show"}, 2, 2},
    {{"show-shards"}, 2, 2},
    {{"update-data"}, 2, 2},
    {{"token"}, 2, 2},
    {{"truncate-shards"}, 2, 2},
    {{"ldap", "set-config"}, 2, 2},
    {{"ldap", "verify"}, 2, 2},
    {{"ldap", "purge-cache"}, 2, 2},
    {{"ldap", "warm-cache"}, 2, 2},
    {{"backup"}, 1, 1},
    {{"ldap"}, 1, 1},
    {{"ldap", "get-config"}, 1, 1},
    {{"entropy"}, 1, 1},
    {{"leave"}, 0, 2},
    {{"ldap", "sample-config"}, 0, 0},
};

// The command words as the tool's usage lists them.
std::set<std::string> UsageWords() {
  std::istringstream usage(RunTool({}).out);
  std::set<std::string> words;
  bool listing = false;
  for (std::string line; std::getline(usage, line);) {
    if (line == "Available commands are:") {
      listing = true;
    } else if (listing && line.empty()) {
      break;
    } else if (listing) {
      words.insert(line.substr(3, line.find(' ', 3) - 3));
    }
  }
  return words;
}

TEST(ExitStatusTest, TableCoversEveryCommandWord) {
  std::set<std::string> covered;
  for (const Row& row : kTable) {
    if (!row.words.empty()) covered.insert(row.words[0]);
  }
  const std::set<std::string> words = UsageWords();
  EXPECT_EQ(words.size(), 19u);
  EXPECT_EQ(covered, words);
}

TEST(ExitStatusTest, HelpAndOptionErrorOfEveryCommand) {
  for (const Row& row : kTable) {
    for (const auto& [option, status] : {std::pair{"-h", row.help}, {"-x", row.bad_option}}) {
      MetaStub stub;
      std::vector<std::string> args = {"-bind", stub.Addr()};
      args.insert(args.end(), row.words.begin(), row.words.end());
      args.push_back(option);
      const ProcessResult r = RunTool(args);
      std::string label;
      for (size_t i = 2; i < args.size(); ++i) label += " " + args[i];
      EXPECT_EQ(r.status, status) << label << "\n" << r.out << r.err;
      // Nothing is asked of the cluster, whichever way the run ends.
      EXPECT_TRUE(stub.Requests().empty()) << label;
    }
  }
}

}  // namespace
}  // namespace rivezara::tests
