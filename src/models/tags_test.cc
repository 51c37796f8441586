/*
 * Checks tag sets through their text forms: the escaping and skipping rules of the hash key,
 * sorting, and edits to the list. Several tests change or destroy the source strings before
 * reading the set, which tells owned bytes from mere views.
 */
#include "models/tags.h"

#include <gtest/gtest.h>

namespace rivezara::models {
namespace {

// Keeps the given order and any duplicates, and only views the bytes, so tests can build sets that
// NewTags would not produce.
Tags Of(std::vector<std::pair<std::string_view, std::string_view>> kv) {
  std::vector<Tag> tags;
  for (auto [k, v] : kv) tags.emplace_back(k, v);
  return Tags(std::move(tags));
}

TEST(TagsTest, HashKeyTable) {
  struct Case {
    Tags tags;
    std::string_view want;
  } cases[] = {
      {Tags(), ""},
      {Of({{"host", "a"}, {"region", "west"}}), ",host=a,region=west"},
      {Of({{"host", "a b"}}), R"(,host=a\ b)"},
      {Of({{"k,1", "x=y"}}), R"(,k\,1=x\=y)"},
      {Of({{"host", "a"}, {"rack", ""}}), ",host=a"},
      {Of({{"a", ""}, {"b", ""}}), ""},
      {Of({{"", "v"}}), ",=v"},
      {Of({{"q", R"(a"b\c)"}}), R"(,q=a"b\c)"},
      {Of({{"a b", ""}, {"c", "d=e"}}), R"(,c=d\=e)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.tags.HashKey(), c.want) << c.tags.String();
    // Starting from a filled buffer shows that the text is appended and the prefix kept.
    std::string buf = "cpu";
    c.tags.AppendHashKey(buf);
    EXPECT_EQ(buf, "cpu" + std::string(c.want));
  }
}

TEST(TagsTest, NewTagsSortsAndOwnsItsBytes) {
  std::map<std::string, std::string> m = {{"b", "2"}, {"a", "1"}};
  Tags t = NewTags(m);
  m.clear();  // the set keeps its own copies
  EXPECT_EQ(t.String(), "[{a 1} {b 2}]");
  EXPECT_EQ(NewTags({}).String(), "[]");
  EXPECT_EQ(t.Keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(t.Values(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(t.Size(), 4u);
}

TEST(TagsTest, SetAndDelete) {
  Tags t = Of({{"b", "1"}, {"c", "2"}});
  t.Set("c", "3");  // keeps its place
  EXPECT_EQ(t.String(), "[{b 1} {c 3}]");
  t.Set("a", "0");  // a new key sorts first
  EXPECT_EQ(t.String(), "[{a 0} {b 1} {c 3}]");
  {
    // Both strings are overwritten and then go out of scope, so the look-up below succeeds only if
    // SetString made copies.
    std::string k = "zz", v = "9";
    t.SetString(k, v);
    k = "xx";
    v = "x";
  }
  EXPECT_EQ(t.GetString("zz"), "9");
  t.Delete("missing");
  // The four are a, b, c and zz; deleting a missing key removed nothing.
  EXPECT_EQ(t.Len(), 4u);

  // Only the first "k" goes; the second keeps its value and its place before "z".
  Tags dup = Of({{"k", "1"}, {"k", "2"}, {"z", "3"}});
  dup.Delete("k");
  EXPECT_EQ(dup.String(), "[{k 2} {z 3}]");
  EXPECT_EQ(dup.Get("nope"), "");
  EXPECT_EQ(dup.GetString("nope"), "");
}

TEST(TagsTest, SetOfAnOwnedTagKeepsItsKeyValid) {
  Tags t = NewTags({{"host", "a"}});
  // Set stores a view of this string, so it has to outlive the check.
  std::string v = "b";
  t.Set("host", v);
  EXPECT_EQ(t.String(), "[{host b}]");
}

TEST(TagsTest, EqualMapMergeClone) {
  Tags a = Of({{"a", "1"}, {"b", "2"}});
  EXPECT_TRUE(a.Equal(Of({{"a", "1"}, {"b", "2"}})));
  // Comparison goes position by position, so the same tags in another order are unequal.
  EXPECT_FALSE(a.Equal(Of({{"b", "2"}, {"a", "1"}})));
  EXPECT_FALSE(a.Equal(Of({{"a", "1"}})));

  EXPECT_EQ(Of({{"k", "1"}, {"k", "2"}}).Map().at("k"), "2");
  // "0" sorts before "a" by byte value, and the argument's "9" replaces "2".
  EXPECT_EQ(a.Merge({{"b", "9"}, {"0", "x"}}).String(), "[{0 x} {a 1} {b 9}]");
  EXPECT_EQ(a.String(), "[{a 1} {b 2}]");
  EXPECT_TRUE(Tags().Merge({}).empty());

  // Declared outside the block so that it outlives the strings it was cloned from.
  Tags clone;
  {
    std::string k = "key", v = "value";
    clone = Of({{k, v}}).Clone();
  }
  EXPECT_EQ(clone.String(), "[{key value}]");
  EXPECT_EQ(Tag("k", "v").Clone().String(), "{k v}");
}

}  // namespace
}  // namespace rivezara::models
