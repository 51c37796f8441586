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
      // Valid UTF-8 beyond the controls stays; each invalid byte, a cut sequence included,
      // is U+FFFD.
      {"h\xc3\xa9 \xe2\x82\xac", "h\xc3\xa9 \xe2\x82\xac", "h\xc3\xa9 \xe2\x82\xac"},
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

// Where the controls begin and end: C0, DEL and C1 (U+0080 to U+009F) are escaped, the
// printable characters on either side are not, and a control's byte pattern that is not
// valid UTF-8 is U+FFFD like any invalid byte.
TEST(EscapeTest, ControlBoundaries) {
  struct Case {
    std::string_view name, in, out;
  };
  const Case cases[] = {
      {"0x1f", "\x1f", R"(\u001f)"},
      {"0x20", " ", " "},
      {"0x7e", "~", "~"},
      {"DEL 0x7f", "\x7f", R"(\u007f)"},
      {"U+0080", "\xc2\x80", R"(\u0080)"},
      {"U+0085 next line", "a\xc2\x85z", R"(a\u0085z)"},
      {"U+009B control sequence introducer", "\xc2\x9b[2J", R"(\u009b[2J)"},
      {"U+009F", "\xc2\x9f", R"(\u009f)"},
      {"U+00A0", "\xc2\xa0", "\xc2\xa0"},
      {"U+00FF", "\xc3\xbf", "\xc3\xbf"},
      {"DEL written overlong", "\xc1\xbf", R"(\ufffd\ufffd)"},
      {"U+0085 written overlong", "\xe0\x82\x85", R"(\ufffd\ufffd\ufffd)"},
      {"C1 lead byte cut off", "x\xc2", R"(x\ufffd)"},
      {"bare continuation byte 0x9b", "\x9b", R"(\ufffd)"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace rivezara::fmt
