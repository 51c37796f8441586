/*
 * Checks both directions of the coding on known pairs, and the input position reported for
 * malformed text.
 */
#include "platform/json/base64.h"

#include <gtest/gtest.h>

namespace rivezara::json {
namespace {

TEST(Base64Test, StandardAlphabetWithPadding) {
  // The last pair gives its length, since a plain literal would end at its leading NUL byte.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
      {std::string_view("\0\x01", 2), "AAE="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes), text);
    auto back = Base64Decode(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().Text();
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(*Base64Decode("Zm9v\r\nYmFy\n"), "foobar");
}

TEST(Base64Test, MalformedText) {
  // The position is that of the offending byte, or the start of its group when padding is missing
  // or interrupted.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zm9v!", "illegal base64 data at input byte 4"},
      {"Zm9v-_", "illegal base64 data at input byte 4"},  // URL alphabet
      {"Zg", "illegal base64 data at input byte 0"},      // padding missing
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Zg=a", "illegal base64 data at input byte 0"},
  };
  for (const auto& [text, want] : cases) {
    auto got = Base64Decode(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().Text(), want) << text;
  }
  // Two digits and one "=" make only three of the four characters that a group needs.
  EXPECT_FALSE(Base64Decode("Zg=").ok());
}

}  // namespace
}  // namespace rivezara::json
