#include "meta/control/errors.h"

#include <gtest/gtest.h>

namespace rivezara::meta::control {
namespace {

using namespace std::string_literals;

TEST(NodeText, LongTextsAreCutBetweenCharactersWithTheirLength) {
  const std::string fits(MaxNodeTextBytes, 'x');
  const std::string euro = "\xe2\x82\xac";
  struct Case {
    std::string name, in, want;
  } cases[] = {
      {"empty", "", ""},
      {"short, controls and all", "a\0b\r\n"s, "a\0b\r\n"s},
      {"exactly the bound", fits, fits},
      {"one byte more", fits + "y", fits + "... [cut: 4097 bytes in all]"},
      // A character that would end past the bound is left out whole.
      {"character across the bound", std::string(MaxNodeTextBytes - 1, 'x') + euro + "tail",
       std::string(MaxNodeTextBytes - 1, 'x') + "... [cut: 4102 bytes in all]"},
      // A byte that is not UTF-8 is a character of its own.
      {"invalid byte at the bound", std::string(MaxNodeTextBytes - 1, 'x') + "\xe2\xff" + "z",
       std::string(MaxNodeTextBytes - 1, 'x') + "\xe2... [cut: 4098 bytes in all]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NodeText(c.in), c.want) << c.name;
  }
}

TEST(NodeText, ErrorRecordKeepsTheWholeMessageAndQuotesItBounded) {
  const std::string message(3 * MaxNodeTextBytes, 'm');
  errors::Error err = Error{message, 500}.ToError();
  EXPECT_EQ(err.Text(), NodeText(message));
  ASSERT_NE(err.As<Error>(), nullptr);
  EXPECT_EQ(err.As<Error>()->Message, message);

  // A failure quoting an answer is bounded the same way and keeps its identity.
  const errors::Error quoting = errors::Error::New("json: got \"" + message + "\"");
  errors::Error bounded = BoundNodeText(quoting);
  EXPECT_EQ(bounded.Text(), NodeText(quoting.Text()));
  EXPECT_TRUE(bounded.Is(quoting));
  EXPECT_EQ(BoundNodeText(ErrEmptyCluster), ErrEmptyCluster);
}

}  // namespace
}  // namespace rivezara::meta::control
