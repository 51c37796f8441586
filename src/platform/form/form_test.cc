/*
 * Checks the escaping of single texts and the order in which Values encodes its pairs.
 */
#include "platform/form/form.h"

#include <gtest/gtest.h>

namespace rivezara::form {
namespace {

TEST(FormTest, Escaping) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"h:8088", "h%3A8088"},
      {"a b+c", "a+b%2Bc"},
      {"x&y=z%/?#", "x%26y%3Dz%25%2F%3F%23"},
      {"caf\xc3\xa9\n", "caf%C3%A9%0A"},
      {std::string_view("\0", 1), "%00"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(QueryEscape(in), want);
}

TEST(FormTest, EncodeSortsKeysAndKeepsEachKeysValuesInOrder) {
  Values v;
  EXPECT_EQ(v.Encode(), "");
  v.Set("tcpAddr", "");
  v.Set("force", "true");
  v.Set("addr", "h:8088");
  // A key with an empty value still appears, with nothing after its equals sign.
  EXPECT_EQ(v.Encode(), "addr=h%3A8088&force=true&tcpAddr=");
  v.Add("b", "2");
  v.Add("b", "1");
  v.Add("B", "x y");
  // 'B' (0x42) sorts before 'a' (0x61), while b keeps 2 before 1 as added.
  EXPECT_EQ(v.Encode(), "B=x+y&addr=h%3A8088&b=2&b=1&force=true&tcpAddr=");
  v.Set("b", "3");
  EXPECT_EQ(v.Get("b"), "3");
  v.Del("addr");
  // Deleting an absent key changes nothing.
  v.Del("nope");
  EXPECT_FALSE(v.Has("addr"));
  EXPECT_EQ(v.Get("addr"), "");
  EXPECT_EQ(v.Encode(), "B=x+y&b=3&force=true&tcpAddr=");
}

}  // namespace
}  // namespace rivezara::form
