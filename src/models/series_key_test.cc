#include "models/series_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "models/tags_testing.h"

namespace rivezara::models {
namespace {

using namespace std::literals;

TEST(SeriesKeyTest, ExactBytes) {
  struct Case {
    std::string_view name;
    Tags tags;
    std::string_view want;
  } cases[] = {
      {"cpu", Tags(),
       "\x06\x00\x03"
       "cpu"
       "\x00"sv},
      {"cpu", TagsOf({{"host", "a"}}),
       "\x0f\x00\x03"
       "cpu"
       "\x01\x00\x04"
       "host"
       "\x00\x01"
       "a"sv},
      {"", Tags(), "\x03\x00\x00\x00"sv},
      {"m", TagsOf({{"k", ""}}), "\x09\x00\x01m\x01\x00\x01k\x00\x00"sv},
  };
  for (const Case& c : cases) {
    std::string key = AppendSeriesKey(c.name, c.tags);
    EXPECT_EQ(key, c.want);
    EXPECT_EQ(key.capacity() <= 15 || key.capacity() == key.size(), true);
    EXPECT_EQ(SeriesKeySize(c.name, c.tags), c.want.size());
    ParsedSeriesKey p = ParseSeriesKey(key);
    EXPECT_EQ(p.name, c.name);
    EXPECT_TRUE(p.tags.Equal(c.tags)) << p.tags.String();
    EXPECT_TRUE(IsValidSeriesKey(key));
  }
}

TEST(SeriesKeyTest, SizeVarintOnBothSidesOfItsWidths) {
  // S = 2 + 1 + 1 + (4 + 1 + v) for one tag with key "k" and a value of v bytes.
  for (size_t s : {127u, 128u, 200u, 16383u, 16384u, 70000u}) {
    const std::string value(s - 9, 'v');
    const Tags tags = s < 65535 + 9 ? TagsOf({{"k", value}})
                                    : TagsOf({{"k", std::string_view(value).substr(0, 40000)},
                                              {"", std::string_view(value).substr(40004)}});
    std::string key = AppendSeriesKey("m", tags);
    EXPECT_EQ(key.size(), SeriesKeySize("m", tags));
    EXPECT_EQ(ReadSeriesKey(key + "rest").key, key);
    EXPECT_EQ(ReadSeriesKey(key + "rest").remainder, "rest");
    EXPECT_TRUE(ParseSeriesKey(key).tags.Equal(tags));
  }
  std::string key = AppendSeriesKey("m", TagsOf({{"k", std::string(191, 'v')}}));
  EXPECT_EQ(key.substr(0, 2), "\xc8\x01");  // S = 200
}

TEST(SeriesKeyTest, AppendKeepsThePrefixAndBatchesShareOneBuffer) {
  std::string buf = "prefix";
  AppendSeriesKey(buf, "cpu", Tags());
  EXPECT_EQ(buf,
            "prefix\x06\x00\x03"
            "cpu"
            "\x00"sv);

  const std::string_view names[] = {"cpu", "mem", ""};
  const Tags tags[] = {TagsOf({{"host", "a"}}), Tags(), TagsOf({{"k", "v"}, {"z", ""}})};
  SeriesKeyBatch batch = GenerateSeriesKeys(names, tags);
  ASSERT_EQ(batch.keys.size(), 3u);
  SeriesKeyBatch moved = std::move(batch);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(moved.keys[i], AppendSeriesKey(names[i], tags[i]));
    if (i > 0) {
      EXPECT_EQ(moved.keys[i].data(), moved.keys[i - 1].data() + moved.keys[i - 1].size());
    }
  }
  EXPECT_EQ(SeriesKeysSize(names, tags),
            moved.keys[2].data() + moved.keys[2].size() - moved.keys[0].data());
  EXPECT_TRUE(GenerateSeriesKeys({}, {}).keys.empty());
}

TEST(SeriesKeyTest, ParseReusesTheList) {
  const std::string two = AppendSeriesKey("cpu", TagsOf({{"a", "1"}, {"b", "2"}}));
  const std::string none = AppendSeriesKey("cpu", Tags());
  Tags dst = TagsOf({{"x", "1"}, {"y", "2"}, {"z", "3"}});
  const Tag* storage = dst.List().data();
  EXPECT_EQ(ParseSeriesKey(two, dst), "cpu");
  EXPECT_EQ(dst.String(), "[{a 1} {b 2}]");
  EXPECT_EQ(dst.List().data(), storage);
  EXPECT_EQ(ParseSeriesKey(none, dst), "cpu");
  EXPECT_TRUE(dst.empty());
  Tags grow;
  EXPECT_EQ(ParseSeriesKey(two, grow), "cpu");
  EXPECT_EQ(grow.Len(), 2u);
}

TEST(SeriesKeyTest, MalformedKeysReadNothingOutside) {
  const std::string good = AppendSeriesKey("cpu", TagsOf({{"host", "a"}}));
  // Every cut of a good key, and keys whose fields run past their size.
  std::vector<std::string> bad;
  for (size_t n = 0; n < good.size(); ++n) bad.push_back(good.substr(0, n));
  bad.push_back("\x80");
  bad.push_back("\x03\x00\x05\x00"s);          // name longer than the key
  bad.push_back("\x04\x00\x00\x05\x00"s);      // five tags in one byte
  bad.push_back("\x04\x00\x00\x00\x00"s);      // a byte left over
  bad.push_back("\x05\x00\x00\x01\x00\x01"s);  // a tag cut short
  bad.push_back("\x00"s);
  bad.push_back("\x83\x00\x00\x00\x00"s);  // a size varint longer than it needs to be
  bad.push_back("\x04\x00\x00\x80\x00"s);  // and a tag count
  for (const std::string& b : bad) {
    // A copy of exactly the bytes, so that ASan sees a read past them.
    std::unique_ptr<char[]> exact(new char[b.size()]);
    std::copy(b.begin(), b.end(), exact.get());
    const std::string_view in(exact.get(), b.size());
    Tags dst = TagsOf({{"x", "1"}});
    EXPECT_EQ(ParseSeriesKey(in, dst), "");
    EXPECT_TRUE(dst.empty());
    EXPECT_FALSE(IsValidSeriesKey(in)) << b.size();
    (void)ReadSeriesKey(in);
    (void)CompareSeriesKeys(in, good);
  }
}

TEST(SeriesKeyTest, PrefixesOfAKeyCutShort) {
  // S = 200: a two-byte size varint.
  const std::string key =
      AppendSeriesKey("cpu", TagsOf({{"host", std::string(180, 'h')}, {"z", ""}}));
  for (size_t n = 0; n < key.size(); ++n) EXPECT_TRUE(IsSeriesKeyPrefix(key.substr(0, n))) << n;
  const std::string notPrefixes[] = {
      key,  // whole
      "\x05\x00\x09"
      "cp"s,  // a name longer than the size
      "\x10\x00\x03"
      "cpu\x00"s,                   // the tags end before the size
      "\x0a\x00\x00\x05"s,          // more tags than the size holds
      "\x08\x00\x00\x01\x00\x09"s,  // a tag key past the size
      "\x83\x00\x00"s,              // a size varint longer than it needs to be
      "\x0a\x00\x00\x81\x00"s,      // and a tag count
      std::string(10, '\x80'),      // a size varint that never ends
  };
  for (const std::string& b : notPrefixes) EXPECT_FALSE(IsSeriesKeyPrefix(b)) << b.size();
}

TEST(SeriesKeyTest, PartsFitTheirLengthFields) {
  const std::string fits(MaxSeriesKeyPartSize, 'x'), over(MaxSeriesKeyPartSize + 1, 'x');
  EXPECT_TRUE(SeriesKeyPartsFit(fits, TagsOf({{fits, fits}})));
  EXPECT_FALSE(SeriesKeyPartsFit(over, Tags()));
  EXPECT_FALSE(SeriesKeyPartsFit("cpu", TagsOf({{"a", "1"}, {over, "1"}})));
  EXPECT_FALSE(SeriesKeyPartsFit("cpu", TagsOf({{"a", "1"}, {"b", over}})));
}

TEST(SeriesKeyTest, CompareOrdersByNameThenTags) {
  const std::string keys[] = {
      AppendSeriesKey("cpu", Tags()),
      AppendSeriesKey("cpu", TagsOf({{"host", "a"}})),
      AppendSeriesKey("cpu", TagsOf({{"host", "a"}, {"rack", "1"}})),
      AppendSeriesKey("cpu", TagsOf({{"host", "b"}})),
      AppendSeriesKey("cpu", TagsOf({{"zone", "a"}})),
      AppendSeriesKey("mem", Tags()),
  };
  for (size_t i = 0; i < std::size(keys); ++i) {
    for (size_t j = 0; j < std::size(keys); ++j) {
      const int want = i < j ? -1 : i > j;
      EXPECT_EQ(CompareSeriesKeys(keys[i], keys[j]), want) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace rivezara::models
