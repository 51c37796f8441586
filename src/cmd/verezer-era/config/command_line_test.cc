#include "cmd/verezer-era/config/command_line.h"

#include <gtest/gtest.h>

#include "platform/io/adapters.h"

namespace rivezara::cmd::verezer_era::config {
namespace {

TEST(ReadAnswerTest, OnlyYAfterFoldingAndTrimming) {
  struct Case {
    std::string input;
    std::string line;  // what the answer's line holds
    bool yes;
  };
  const Case cases[] = {
      {"y\n", "y\n", true},
      {"Y", "Y", true},
      {" \t y \r\n", " \t y \r\n", true},
      {"\xC2\xA0y\xC2\x85\n", "\xC2\xA0y\xC2\x85\n", true},  // no-break space, next line
      {"yes\n", "yes\n", false},
      {"\n", "\n", false},
      {"", "", false},
      {"n\ny\n", "n\n", false},  // one line only: the next answer stays buffered
      {"y y\n", "y y\n", false},
  };
  for (const Case& c : cases) {
    io::StringReader in(c.input);
    io::BufferedReader reader(in);
    Answer a = ReadAnswer(reader);
    EXPECT_EQ(a.line, c.line) << c.input;
    EXPECT_EQ(a.yes, c.yes) << c.input;
  }
}

TEST(ReadAnswerTest, SecondQuestionReadsTheNextLine) {
  io::StringReader in("n\nY\n");
  io::BufferedReader reader(in);
  EXPECT_FALSE(ReadAnswer(reader).yes);
  EXPECT_TRUE(ReadAnswer(reader).yes);
}

TEST(ParseShardIDTest, UnsignedDecimalOnly) {
  EXPECT_EQ(*ParseShardID("0"), 0u);
  EXPECT_EQ(*ParseShardID("18446744073709551615"), UINT64_MAX);
  for (const std::string bad : {"", "-1", "+1", " 1", "1 ", "0x10", "1e3"}) {
    EXPECT_EQ(ParseShardID(bad).error().Text(), "parsing \"" + bad + "\": invalid syntax");
  }
  EXPECT_EQ(ParseShardID("18446744073709551616").error().Text(),
            "parsing \"18446744073709551616\": value out of range");
}

}  // namespace
}  // namespace rivezara::cmd::verezer_era::config
