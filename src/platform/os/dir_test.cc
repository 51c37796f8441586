/*
 * Checks pattern matching on plain strings and then Glob and ReadDir on a small tree that the
 * fixture creates for each test. The tree has a directory whose own name holds brackets and
 * another whose name ends like the files', so that escaping and the treatment of kinds are both
 * exercised. Expected paths are listed in byte order, the order in which the results must come.
 */
#include "platform/os/dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/os/test_dir.h"

namespace rivezara::os {
namespace {

using Paths = std::vector<std::string>;

TEST(MatchTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // Backslashes are doubled by C++: "[\\]]" is the pattern [\]], a class holding just the closing
  // bracket. "a*b*c" fails on "abxbcx" because the final x is left over, and the match must cover
  // the whole name.
  const Case cases[] = {
      {"*.manifest", "20240105T093012Z.manifest", true},
      {"*.manifest", ".manifest", true},  // a leading dot is not special
      {"*.manifest", "x.manifest.tmp", false},
      {"*", "", true},
      {"a*b*c", "abxbc", true},
      {"a*b*c", "abxbcx", false},
      {"a*", "a/b", false},  // '*' stays within one element
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"?", "é", true},  // one character, not one byte
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-z]9", "q9", true},
      {"[a-z]9", "Q9", false},
      {"[^x]", "y", true},
      {"[^x]", "x", false},
      {"[!x]", "x", false},
      {"[!x]", "!", true},
      {"[a-cx-z]", "y", true},
      {"[\\]]", "]", true},
      {"[\\-]", "-", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"[é-ë]", "ê", true},
      {"s[0-9]*.tar.gz", "s12.tar.gz", true},
  };
  for (const Case& c : cases) {
    Result<bool> m = Match(c.pattern, c.name);
    ASSERT_TRUE(m.ok()) << c.pattern;
    EXPECT_EQ(*m, c.match) << c.pattern << " " << c.name;
  }
}

// Inside a class, an unescaped '-' or ']' in first place is malformed; the table above shows the
// escaped forms matching.
TEST(MatchTest, MalformedPatterns) {
  // Reported even when the name fails to match before the fault.
  for (const char* p :
       {"[", "[]", "[^]", "[a", "[a-", "[a-]", "[-a]", "[]a]", "\\", "x[", "a*[z"}) {
    EXPECT_EQ(Match(p, "q").error(), ErrBadPattern) << p;
  }
  EXPECT_EQ(ErrBadPattern.Text(), "syntax error in pattern");
}

class GlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((dir_ / "b[1]").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir_ / "b2").c_str(), 0755), 0);
    // A directory on purpose: Glob selects by name alone, so it appears among the matches of
    // "*.manifest".
    ASSERT_EQ(::mkdir((dir_ / "d.manifest").c_str(), 0755), 0);
    for (const char* f :
         {"b2.manifest", "a1.manifest", "c.meta", "b[1]/x.manifest", "b2/y.manifest"}) {
      ASSERT_TRUE(WriteFile(dir_ / f, "", 0644).ok());
    }
  }
  TestDir dir_;
};

TEST_F(GlobTest, MatchesOneDirectorySorted) {
  EXPECT_EQ(*Glob(dir_ / "*.manifest"),
            (Paths{dir_ / "a1.manifest", dir_ / "b2.manifest", dir_ / "d.manifest"}));
  EXPECT_EQ(*Glob(dir_ / "c.meta"), Paths{dir_ / "c.meta"});
  EXPECT_EQ(*Glob(dir_ / "nothing*"), Paths{});
  // A missing directory gives an empty result here, while ReadDir reports it as an error.
  EXPECT_EQ(*Glob(dir_ / "missing/*.manifest"), Paths{});
}

TEST_F(GlobTest, PatternCharactersInTheDirectoryKeepTheirMeaning) {
  // "b[1]" as a pattern names "b1", which does not exist; escaped it names the directory.
  EXPECT_EQ(*Glob(dir_ / "b[1]/*.manifest"), Paths{});
  EXPECT_EQ(*Glob(dir_ / "b\\[1\\]/*.manifest"), Paths{dir_ / "b[1]/x.manifest"});
  // '2' sorts before '[' in byte order, so "b2" comes first.
  EXPECT_EQ(*Glob(dir_ / "b*/*.manifest"),
            (Paths{dir_ / "b2/y.manifest", dir_ / "b[1]/x.manifest"}));
}

TEST_F(GlobTest, MalformedPatternFailsEvenWithoutADirectory) {
  // The fault lies in the directory part, and no such directory exists, so the error must come
  // from the pattern and not from the disk.
  EXPECT_EQ(Glob(dir_ / "missing[/*.manifest").error(), ErrBadPattern);
  EXPECT_EQ(Glob(dir_ / "[").error(), ErrBadPattern);
}

TEST_F(GlobTest, ReadDirListsSortedWithKinds) {
  Result<std::vector<DirEntry>> entries = ReadDir(dir_.path());
  ASSERT_TRUE(entries.ok());
  std::vector<std::pair<std::string, bool>> got;
  // DirEntry has no equality operator, so entries are copied into pairs that can be compared.
  for (const DirEntry& e : *entries) got.emplace_back(e.name, e.is_dir);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"a1.manifest", false},
                                                            {"b2", true},
                                                            {"b2.manifest", false},
                                                            {"b[1]", true},
                                                            {"c.meta", false},
                                                            {"d.manifest", true}}));
  EXPECT_EQ(ReadDir(dir_ / "missing").error().Text(),
            "open " + (dir_ / "missing") + ": no such file or directory");
}

}  // namespace
}  // namespace rivezara::os
