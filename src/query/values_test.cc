/*
 * Pins the exact texts that switch the crash setting on and the limits of the match-all pattern.
 */
#include "query/values.h"

#include <gtest/gtest.h>

namespace rivezara::query {
namespace {

TEST(QueryValuesTest, PanicCrashOnlyForTrueTexts) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_TRUE(PanicCrashEnabled(yes)) << yes;
  }
  // Blanks are not trimmed and case is not folded.
  for (const char* no :
       {"0", "f", "false", "False", "", "yes", " true", "true ", "TrUe", "2", "on"}) {
    EXPECT_FALSE(PanicCrashEnabled(no)) << '"' << no << '"';
  }
  EXPECT_FALSE(PanicCrashEnabled(nullptr));
}

TEST(QueryValuesTest, MatchAllNeedsOneCharacter) {
  EXPECT_EQ(MatchAllRegex().Pattern(), ".+");
  EXPECT_TRUE(MatchAllRegex().Match("x"));
  EXPECT_TRUE(MatchAllRegex().Match("cpu\nload"));
  EXPECT_FALSE(MatchAllRegex().Match(""));
  // Equal addresses show that the pattern is not compiled again.
  EXPECT_EQ(&MatchAllRegex(), &MatchAllRegex());
}

}  // namespace
}  // namespace rivezara::query
