#include "rorozeze/regex_syntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/fmt/utf8.h"
#include "platform/time/test_cpu_time.h"

namespace rivezara::rorozeze {
namespace {

// The i-th of a set of distinct four-byte characters, no two of which are neighbours (so
// that none merge into a range).
std::string Apart(int i) {
  std::string s;
  fmt::AppendRune(s, 0x10000 + 2 * static_cast<char32_t>(i));
  return s;
}

std::string Quoted(int i) { return "\\Q" + Apart(i) + "\\E"; }
std::string Pair(int i) { return "(?:" + Apart(2 * i) + "|" + Apart(2 * i + 1) + ")"; }
std::string Unclosed(int) { return "[:a"; }

// A reading of `pattern`, which must be read.
auto Reading(const std::string& pattern) {
  return [&pattern] { EXPECT_TRUE(ParseRegexSyntax(pattern).has_value()); };
}

// Patterns of many items in shapes that merge alternatives into one class, or search a
// class for the end of a named member: eight times the items take about eight to twelve
// times as long to read (merging at every "|", or searching from every "[:", took
// sixty-four).
TEST(ParseRegexSyntaxTest, LongPatternsScaleLinearly) {
  const struct {
    const char* what;
    const char* open;
    std::string (*item)(int);
    const char* separator;
    const char* close;
  } shapes[] = {
      {"single characters", "^(", Apart, "|", ")$"},
      {"quoted characters", "^(", Quoted, "|", ")$"},
      {"groups of two characters", "^(", Pair, "|", ")$"},
      {"\"[:\" with no \":]\" in a class", "^[", Unclosed, "", "]$"},
  };
  auto make = [](const auto& shape, int n) {
    std::string p = shape.open;
    for (int i = 0; i < n; ++i) p += (i == 0 ? "" : shape.separator) + shape.item(i);
    return p + shape.close;
  };
  constexpr int kSmall = 2000;
  for (const auto& shape : shapes) {
    const std::string small_pattern = make(shape, kSmall);
    const std::string large_pattern = make(shape, 8 * kSmall);
    // The fastest of a few readings of each, in turn.
    const auto [small, large] =
        time::FastestRunsInTurn(5, Reading(small_pattern), Reading(large_pattern));
    EXPECT_LT(large.count(), 25 * std::max<int64_t>(small.count(), 1))
        << shape.what << ": " << kSmall << " items: " << small.count() << " ns, " << 8 * kSmall
        << ": " << large.count() << " ns";
  }
}

}  // namespace
}  // namespace rivezara::rorozeze
