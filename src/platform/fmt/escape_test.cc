#include "platform/fmt/escape.h"

#include <gtest/gtest.h>

namespace rivezara::fmt {
namespace {

TEST(EscapeTest, ControlsAndInvalidBytesWithAndWithoutQuoteEscapes) {
  struct Case {
    std::string_view in, kept, escaped;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"", "", ""},
      {"plain text", "plain text", "plain text"},
      {R"(say "hi" \ there)", R"(say "hi" \ there)", R"(say \"hi\" \\ there)"},
      {"a\0b\x1b[31mRED\r\nfake line"sv, R"(a\u0000b\u001b[31mRED\r\nfake line)",
       R"(a\u0000b\u001b[31mRED\r\nfake line)"},
      {"tab\tbell\x07\x1f", R"(tab\tbell\u0007\u001f)", R"(tab\tbell\u0007\u001f)"},
      // DEL and valid UTF-8 stay; each invalid byte, a cut sequence included, is U+FFFD.
      {"\x7f h\xc3\xa9 \xe2\x82\xac", "\x7f h\xc3\xa9 \xe2\x82\xac", "\x7f h\xc3\xa9 \xe2\x82\xac"},
      {"bad\xff\xc0\xaf end\xe2\x82", R"(bad\ufffd\ufffd\ufffd end\ufffd\ufffd)",
       R"(bad\ufffd\ufffd\ufffd end\ufffd\ufffd)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControls(c.in), c.kept) << c.in;
    std::string out = "prefix ";
    AppendEscaped(out, c.in, QuoteEscapes::kEscape);
    EXPECT_EQ(out, "prefix " + std::string(c.escaped)) << c.in;
  }
}

}  // namespace
}  // namespace rivezara::fmt
