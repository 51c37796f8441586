#include "platform/tabwriter/tabwriter.h"

#include <gtest/gtest.h>

#include "platform/io/adapters.h"

namespace rivezara::tabwriter {
namespace {

struct Settings {
  int minwidth, tabwidth, padding;
  char padchar;
};
constexpr Settings kBlanks{4, 4, 2, ' '};  // listings padded with blanks
constexpr Settings kTabs{0, 8, 1, '\t'};   // listings padded with tabs

std::string Layout(const Settings& s, std::initializer_list<std::string_view> writes) {
  io::StringWriter out;
  Writer w(out, s.minwidth, s.tabwidth, s.padding, s.padchar);
  for (std::string_view text : writes) EXPECT_FALSE(w.Write(text));
  EXPECT_FALSE(w.Flush());
  return out.str();
}

TEST(TabWriterTest, Layouts) {
  struct Case {
    const char* name;
    Settings settings;
    std::string_view in, want;
  };
  const Case cases[] = {
      {"blank padding, minimum width", kBlanks, "a\tbbb\tc\naaaaa\tb\tc\n",
       "a      bbb  c\n"
       "aaaaa  b    c\n"},
      {"minimum width wins over narrow cells", kBlanks, "a\tb\n", "a   b\n"},
      {"tab padding rounds up to the tab width", kTabs, "ID\tName\n1\tx\n123456789\tlong-name\tz\n",
       "ID\t\tName\n"
       "1\t\tx\n"
       "123456789\tlong-name\tz\n"},
      {"cell filling its width exactly still gets a tab", kTabs, "1234567\tx\n", "1234567\tx\n"},
      {"lines without tabs end a block", kBlanks,
       "Data Nodes\n==========\nID\tTCP Address\n1\tlocalhost:8088\n\n"
       "Meta Nodes\n==========\nID\tAddr\n100\th:8091\n",
       "Data Nodes\n==========\n"
       "ID  TCP Address\n"
       "1   localhost:8088\n"
       "\n"
       "Meta Nodes\n==========\n"
       "ID   Addr\n"
       "100  h:8091\n"},
      {"a column's block is nested in the block of the column to its left", Settings{0, 8, 1, ' '},
       "a\tb\tc\naa\tbb\naaa\tbbb\tccc\n",
       "a   b c\n"
       "aa  bb\n"
       "aaa bbb ccc\n"},
      {"text after the last tab is written unchanged", kBlanks, "k\tlong trailing   text\n",
       "k   long trailing   text\n"},
      {"empty cells are padded", kBlanks, "\tb\tc\nxxxxxx\t\tc\n",
       "        b   c\n"
       "xxxxxx      c\n"},
      {"widths count characters", Settings{0, 8, 1, '.'}, "\xc2\xb5s\tx\nabc\ty\n",
       "\xc2\xb5s..x\nabc.y\n"},
      {"a last line without line feed is flushed", kBlanks, "a\tb\nccc\td", "a    b\nccc  d"},
      {"vertical tab ends a cell", kBlanks, "a\vb\nccc\vd\n", "a    b\nccc  d\n"},
      {"no text", kBlanks, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Layout(c.settings, {c.in}), c.want) << c.name;
}

TEST(TabWriterTest, WritesSplitAnywhereGiveTheSameLayout) {
  const std::string_view text = "ID\tDatabase\tOwners\n12\tdb\t[1 2]\n\xc2\xb5\tx\ty\n";
  const std::string whole = Layout(kTabs, {text});
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(Layout(kTabs, {text.substr(0, cut), text.substr(cut)}), whole) << cut;
  }
}

TEST(TabWriterTest, BuffersUntilFlushOrALineWithoutTabs) {
  io::StringWriter out;
  Writer w(out, 0, 8, 1, ' ');
  ASSERT_FALSE(w.Write("a\tb\nccc\td\n"));
  EXPECT_EQ(out.str(), "");
  ASSERT_FALSE(w.Write("title\n"));
  EXPECT_EQ(out.str(), "a   b\nccc d\ntitle\n");
  ASSERT_FALSE(w.Write("x\ty"));
  ASSERT_FALSE(w.Flush());
  EXPECT_EQ(out.str(), "a   b\nccc d\ntitle\nx y");
  ASSERT_FALSE(w.Flush());
  EXPECT_EQ(out.str(), "a   b\nccc d\ntitle\nx y");
}

class FailingWriter : public io::Writer {
 public:
  Error Write(std::string_view) override {
    ++writes;
    return err;
  }
  Error err = Error::New("write /dev/full: no space left on device");
  int writes = 0;
};

// Each write the writer got, in order.
class RecordingWriter : public io::Writer {
 public:
  Error Write(std::string_view data) override {
    writes.emplace_back(data);
    return {};
  }
  std::vector<std::string> writes;
};

std::string Table(int rows) {
  std::string text = "Source\tDest\tShardID\n";
  for (int i = 0; i < rows; ++i) text += Row("source-" + std::to_string(i), "dest:8088", i);
  return text;
}

// The output leaves in blocks, not a write a cell, and all of a layout before the call
// that made it returns.
TEST(TabWriterTest, ATableLeavesInFewWrites) {
  const std::string text = Table(20'000);
  const std::string want = Layout(kTabs, {text});
  ASSERT_GT(want.size(), size_t{8} << 16);
  RecordingWriter out;
  Writer w(out, kTabs.minwidth, kTabs.tabwidth, kTabs.padding, kTabs.padchar);
  ASSERT_FALSE(w.Write(text));
  EXPECT_TRUE(out.writes.empty());
  ASSERT_FALSE(w.Flush());
  std::string got;
  for (const std::string& piece : out.writes) got += piece;
  EXPECT_EQ(got, want);
  EXPECT_LE(out.writes.size(), want.size() / (64 << 10) + 1);
  // A line without tabs lays out what came before it: it is out once the call returns.
  ASSERT_FALSE(w.Write("a\tb\ntitle\n"));
  EXPECT_EQ(out.writes.back(), "a\tb\ntitle\n");
}

// A cell's own tab, vertical tab, line feed or form feed would end a cell, a line or the
// layout: Row escapes them, so a row stays one line of its cells.
TEST(TabWriterTest, RowKeepsEachCellOneCell) {
  EXPECT_EQ(Row(uint64_t{18446744073709551615u}, "plain", std::string("h\xc3\xa9")),
            "18446744073709551615\tplain\th\xc3\xa9\n");
  const std::string forged = "a\tb\vc\nd\fe\x7f";
  EXPECT_EQ(Row(forged, 7), "a\\tb\\u000bc\\nd\\u000ce\\u007f\t7\n");
  EXPECT_EQ(Layout(kTabs, {Row("ID", "Addr"), Row(1, forged), Row(22, "h:8088")}),
            "ID\tAddr\n"
            "1\ta\\tb\\u000bc\\nd\\u000ce\\u007f\n"
            "22\th:8088\n");
  // An override is as wide as its escape; the letters of a right-to-left script are written
  // as they are, one column each.
  EXPECT_EQ(Layout(kBlanks, {Row("ID", "Addr", "V"), Row(1, "\xe2\x80\xaeh", "x"),
                             Row(2, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "y")}),
            "ID  Addr     V\n"
            "1   \\u202eh  x\n"
            "2   \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d     y\n");
}

TEST(TabWriterTest, FirstWriteFailureIsTheResult) {
  FailingWriter out;
  Writer w(out, 0, 8, 1, ' ');
  EXPECT_FALSE(w.Write("a\tb\n"));  // still buffered
  Error err = w.Flush();
  EXPECT_TRUE(err.Is(out.err));
  EXPECT_TRUE(w.Write("line\n").Is(out.err));
  // Nothing more is tried after the failure, however much is laid out.
  EXPECT_TRUE(w.Write(Table(20'000)).Is(out.err));
  EXPECT_TRUE(w.Flush().Is(out.err));
  EXPECT_EQ(out.writes, 1);
}

}  // namespace
}  // namespace rivezara::tabwriter
