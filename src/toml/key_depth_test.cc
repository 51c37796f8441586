/*
 * Checks where CheckKeyDepth finds a key with too many parts and where it must not see one.
 * Overlong dotted runs are placed in real keys and headers, which must be refused with the right
 * line, and in strings and comments or after broken syntax, which must pass. Dotted builds these
 * runs, and an empty error text or a false Error means that the text passed.
 */
#include "toml/key_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace rivezara::toml {
namespace {

// `n` parts of `part` joined by `point`.
std::string Dotted(size_t n, std::string_view part = "x", std::string_view point = ".") {
  // Dotted(3) is x.x.x; the first part is always there, so n should be at least 1.
  std::string key(part);
  for (size_t i = 1; i < n; ++i) (key += point) += part;
  return key;
}

// The limit is spelled out, so a change of MaxDepth also means changing this text and the part
// counts in the cases.
const std::string kDeep = "toml: line 1: key of more than 256 parts";

// The scanner checks the count after each part, so it stops at part 257 without needing the equals
// sign, the value or the closing bracket.
TEST(KeyDepthTest, RefusesKeysAndHeadersPastTheLimitWhereverTheyStand) {
  struct Case {
    std::string name, text, err;
  } cases[] = {
      {"key of 256 parts", Dotted(256) + " = 1\n", ""},
      {"key of 257 parts", Dotted(257) + " = 1\n", kDeep},
      {"150,000 parts, no value", Dotted(150'000), kDeep},
      {"blanks and quoted parts", Dotted(257, "'x'", " . ") + " = 1", kDeep},
      {"header of 256 parts", "[" + Dotted(256) + "]\n", ""},
      {"header of 257 parts", "[" + Dotted(257) + "]\n", kDeep},
      {"array-of-tables header", "[[" + Dotted(257) + "]]\n", kDeep},
      {"inline table", "t = {a = 1, " + Dotted(257) + " = 2}", kDeep},
      {"inline table in an array", "t = [1, {a = {" + Dotted(257) + " = 2}}]", kDeep},
      {"line of the key", "a = 1\n\n[t]\n" + Dotted(257) + " = 1",
       "toml: line 4: key of more than 256 parts"},
      {"after a UTF-8 mark", "\xEF\xBB\xBF[" + Dotted(257) + "]", kDeep},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckKeyDepth(c.text).Text(), c.err) << c.name;
}

TEST(KeyDepthTest, PointsOutsideKeysAreNoParts) {
  // Has 300 parts, so it would be refused if it were ever taken for a key.
  const std::string deep = Dotted(300);
  std::string floats = "f = [";
  for (int i = 0; i < 1000; ++i) floats += "1.5, ";
  floats += "2.5]\n";
  // In the fourth text the backslash escapes the first of three quotes, and the two left do not
  // close the string. In the fifth, the final five quotes are three that close it and two that
  // belong to it.
  const std::string texts[] = {
      floats,
      "\"" + deep + "\" = 1\n'" + deep + "' = 2\n",
      "s = \"" + deep + " \\\" " + deep + "\"\nl = '" + deep + "'\n",
      "s = \"\"\"\n" + deep + "\n\\\"\"\"\n" + deep + "\n\"\"\"\n",
      "s = '''\n" + deep + "\n'' " + deep + "'''''\n",
      "# " + deep + "\na = 1 # " + deep + "\n[t] # " + deep + "\n",
      "a = [\n  1.0, # " + deep + "\n  \"" + deep + "\",\n]\n",
      "d = 1979-05-27 07:32:00.999999Z\nv = -3.14e-2\n",
      "t = {a.b = 1.5, c = [2.5, {d.e = \"" + deep + "\"}]}\n",
  };
  for (const std::string& text : texts) EXPECT_FALSE(CheckKeyDepth(text)) << text.substr(0, 80);
}

TEST(KeyDepthTest, KeepsCountingAfterValuesThatSpanLinesAndBlanks) {
  const std::string deep = Dotted(257) + " = 1";
  struct Case {
    std::string name, text;
    int line;
  } cases[] = {
      {"multi-line basic string", "s = \"\"\"a\nb\"\"\"\n" + deep, 3},
      {"multi-line literal string", "s = '''a\n\nb'''\n" + deep, 4},
      {"array over lines", "a = [\n1,\n2]\n" + deep, 4},
      {"date and time with a blank", "d = 1979-05-27 07:32:00\n" + deep, 2},
      {"closed inline tables", "t = {a = {b = 1}, c = [{}]}\n" + deep, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckKeyDepth(c.text).Text(),
              "toml: line " + std::to_string(c.line) + ": key of more than 256 parts")
        << c.name;
  }
}

TEST(KeyDepthTest, LeavesTextsThatAreNotTomlToTheLibrary) {
  // The library refuses each of these where it stops being TOML, before the deep key.
  const std::string deep = "\n" + Dotted(257) + " = 1\n";
  // The unterminated string stops at its line feed, while the one never closed swallows the rest
  // of the text, deep key included.
  const std::string texts[] = {
      "= 1" + deep,     "a 1" + deep, "s = \"unterminated" + deep, "s = \"\"\"never closed" + deep,
      "a = [1}" + deep, "a =" + deep,
  };
  for (const std::string& text : texts) EXPECT_FALSE(CheckKeyDepth(text)) << text.substr(0, 20);
}

}  // namespace
}  // namespace rivezara::toml
