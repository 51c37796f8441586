#include "cmd/verezer-era/config/command_line.h"

#include <gtest/gtest.h>

#include "platform/io/adapters.h"
#include "platform/io/test_streams.h"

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
    AnswerReader reader(in);
    Answer a = ReadAnswer(reader);
    EXPECT_EQ(a.line, c.line) << c.input;
    EXPECT_EQ(a.yes, c.yes) << c.input;
  }
}

TEST(ReadAnswerTest, SecondQuestionReadsTheNextLine) {
  io::StringReader in("n\nY\n");
  AnswerReader reader(in);
  EXPECT_FALSE(ReadAnswer(reader).yes);
  EXPECT_TRUE(ReadAnswer(reader).yes);
}

TEST(ReadAnswerTest, AnAnswerPastTheBoundRefusesItAndEveryLaterOne) {
  // The longest answer that still counts, its line feed the last byte of the bound.
  const std::string longest = std::string(MaxAnswerBytes - 2, ' ') + "y\n";
  const std::string two = longest + "y\n";
  io::StringReader fits(two);
  AnswerReader first(fits);
  EXPECT_EQ(ReadAnswer(first).line, longest);
  EXPECT_TRUE(ReadAnswer(first).yes);

  // One blank more: the line feed falls past the bound, and the "y" after it is not read.
  const std::string over = std::string(MaxAnswerBytes - 1, ' ') + "y\ny\n";
  io::StringReader past(over);
  AnswerReader second(past);
  const Answer a = ReadAnswer(second);
  EXPECT_EQ(a.line, over.substr(0, MaxAnswerBytes));
  EXPECT_FALSE(a.yes);
  const Answer b = ReadAnswer(second);
  EXPECT_EQ(b.line, "");
  EXPECT_FALSE(b.yes);

  io::ZeroReader zeros(1 << 20);
  AnswerReader endless(zeros);
  EXPECT_FALSE(ReadAnswer(endless).yes);
  EXPECT_FALSE(ReadAnswer(endless).yes);
  EXPECT_LE(zeros.handed, MaxAnswerBytes);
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
