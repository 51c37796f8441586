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
      // Every script prints as it is, right-to-left ones and joined emoji included.
      {"مرحبا שלום 数据 🙂 👩‍💻", "مرحبا שלום 数据 🙂 👩‍💻",
       "مرحبا שלום 数据 🙂 👩‍💻"},
      // An override that would show "10.0.0.1:8088" reversed, and a line separator.
      {"h1\xe2\x80\xae"
       "8808:1.0.0.01\xe2\x80\xac\xe2\x80\xa8\"x\"",
       R"(h1\u202e8808:1.0.0.01\u202c\u2028"x")", R"(h1\u202e8808:1.0.0.01\u202c\u2028\"x\")"},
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

// Where the escaped characters begin and end: C0, DEL and C1 (U+0080 to U+009F), the line
// and paragraph separators and the bidirectional formatting characters are escaped, the
// printable and other format characters on either side are not, and a control's byte
// pattern that is not valid UTF-8 is U+FFFD like any invalid byte.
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
      {"U+061B Arabic semicolon", "\xd8\x9b", "\xd8\x9b"},
      {"U+061C Arabic letter mark", "\xd8\x9c", R"(\u061c)"},
      {"U+061D", "\xd8\x9d", "\xd8\x9d"},
      {"U+200D zero width joiner", "\xe2\x80\x8d", "\xe2\x80\x8d"},
      {"U+200E left-to-right mark", "\xe2\x80\x8e", R"(\u200e)"},
      {"U+200F right-to-left mark", "\xe2\x80\x8f", R"(\u200f)"},
      {"U+2010 hyphen", "\xe2\x80\x90", "\xe2\x80\x90"},
      {"U+2027", "\xe2\x80\xa7", "\xe2\x80\xa7"},
      {"U+2028 line separator", "a\xe2\x80\xa8z", R"(a\u2028z)"},
      {"U+2029 paragraph separator", "\xe2\x80\xa9", R"(\u2029)"},
      {"U+202A to U+202E embeddings and overrides",
       "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
       R"(\u202a\u202b\u202c\u202d\u202e)"},
      {"U+202F narrow no-break space", "\xe2\x80\xaf", "\xe2\x80\xaf"},
      {"U+2065", "\xe2\x81\xa5", "\xe2\x81\xa5"},
      {"U+2066 to U+2069 isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       R"(\u2066\u2067\u2068\u2069)"},
      {"U+206A", "\xe2\x81\xaa", "\xe2\x81\xaa"},
      {"U+202E written overlong", "\xf0\x82\x80\xae", R"(\ufffd\ufffd\ufffd\ufffd)"},
      {"U+2028 cut off", "x\xe2\x80", R"(x\ufffd\ufffd)"},
      {"DEL written overlong", "\xc1\xbf", R"(\ufffd\ufffd)"},
      {"U+0085 written overlong", "\xe0\x82\x85", R"(\ufffd\ufffd\ufffd)"},
      {"C1 lead byte cut off", "x\xc2", R"(x\ufffd)"},
      {"bare continuation byte 0x9b", "\x9b", R"(\ufffd)"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace rivezara::fmt
