/*
 * Runs one table through both directions of the escaping, then checks the backslashes that
 * Unescape keeps and the agreement of Codes with String.
 */
#include "pkg/escape/escape.h"

#include <gtest/gtest.h>

namespace rivezara::pkg::escape {
namespace {

TEST(EscapeTest, StringAndUnescape) {
  struct Case {
    std::string_view plain, escaped;
  } cases[] = {
      {"", ""},
      {"cpu", "cpu"},
      {"a,b c=d\"e", R"(a\,b\ c\=d\"e)"},
      {R"(back\slash)", R"(back\slash)"},
      {"\\", "\\"},
      {"x y", R"(x\ y)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(c.plain), c.escaped) << c.plain;
    EXPECT_EQ(Unescape(c.escaped), c.plain) << c.escaped;
  }
  // A backslash before any other byte, or at the end, stays.
  EXPECT_EQ(Unescape(R"(\n\\,)"), R"(\n\,)");
  EXPECT_EQ(Unescape("a\\"), "a\\");
}

TEST(EscapeTest, Codes) {
  EXPECT_EQ(Codes().size(), 4u);
  // String does not consult the map, so this loop ties the two together: a byte added only to
  // Codes would come back from String without its backslash.
  for (const auto& [byte, code] : Codes()) {
    EXPECT_EQ(code, std::string("\\") + byte);
    EXPECT_EQ(String(std::string(1, byte)), code);
  }
}

}  // namespace
}  // namespace rivezara::pkg::escape
