/*
 * Pins the exact bytes of the json, logfmt and console lines. Encode finds the encoder by name and
 * runs it on an entry with a fixed time, so an expected line depends only on format, level,
 * message and fields. The remaining tests cover quoting, escapes and the time and duration texts.
 */
#include "logger/encoder.h"

#include <gtest/gtest.h>

namespace rivezara::logger::internal {
namespace {

using namespace std::chrono_literals;

// Half a second past noon, so that the fraction in each line is .500000 and not all zeros.
const auto kNoon = std::chrono::sys_days(std::chrono::April / 9 / 2017) + 12h + 500ms;

// The vectors are taken by value and outlive the encoder call, which matters because Entry holds
// only spans of them. `format` must be a known name: the looked-up pointer is called unchecked.
std::string Encode(std::string_view format, Level level, std::string_view message,
                   std::vector<Field> own, std::vector<Field> fields) {
  std::string out;
  EncoderByName(format)(out, Entry{level, kNoon, message, own, fields});
  return out;
}

// Errors and durations count as texts, so JSON quotes them while numbers and bools stay bare.
// Logfmt quotes by content instead: the message for its blanks, the error for its blank and
// quotes, but not 20.000ms.
TEST(EncoderTest, ThreeFormatsOfOneEntry) {
  std::vector<Field> own = {String("log_id", "0Ab~_zzzzzz")};
  std::vector<Field> fields = {ErrorField(errors::Error::New("dial \"x\": refused")),
                               Duration("retrying_after", 20ms), Int("n", -3), Uint("u", 7),
                               Bool("ok", true)};
  EXPECT_EQ(Encode("json", Level::kInfo, "Meta client error", own, fields),
            "{\"lvl\":\"info\",\"ts\":\"2017-04-09T12:00:00.500000Z\",\"msg\":\"Meta client "
            "error\",\"log_id\":\"0Ab~_zzzzzz\",\"error\":\"dial \\\"x\\\": refused\","
            "\"retrying_after\":\"20.000ms\",\"n\":-3,\"u\":7,\"ok\":true}\n");
  EXPECT_EQ(Encode("logfmt", Level::kInfo, "Meta client error", own, fields),
            "ts=2017-04-09T12:00:00.500000Z lvl=info msg=\"Meta client error\" "
            "log_id=0Ab~_zzzzzz error=\"dial \\\"x\\\": refused\" retrying_after=20.000ms "
            "n=-3 u=7 ok=true\n");
  EXPECT_EQ(Encode("console", Level::kInfo, "Meta client error", own, fields),
            "2017-04-09T12:00:00.500000Z\tinfo\tMeta client error\t{\"log_id\": "
            "\"0Ab~_zzzzzz\", \"error\": \"dial \\\"x\\\": refused\", \"retrying_after\": "
            "\"20.000ms\", \"n\": -3, \"u\": 7, \"ok\": true}\n");
  // Without fields the console line ends after the message, with no tab or empty braces.
  EXPECT_EQ(Encode("console", Level::kWarn, "bare", {}, {}),
            "2017-04-09T12:00:00.500000Z\twarn\tbare\n");
  EXPECT_EQ(EncoderByName("text"), nullptr);
}

// `written` is the value as it appears after "=", quotes included. A backslash is escaped without
// causing quotes, and an empty value leaves nothing after the "=".
TEST(EncoderTest, LogfmtQuotingAndEscapes) {
  struct Case {
    std::string value, written;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"h\xc3\xa9llo", "h\xc3\xa9llo"},
      {"back\\slash", "back\\\\slash"},
      {"two words", "\"two words\""},
      {"k=v", "\"k=v\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"tab\there\nnew\rline", "\"tab\\there\\nnew\\rline\""},
      {"bell\x07", "\"bell\\u0007\""},
      // DEL and the C1 controls are controls too: quoted and escaped.
      {"del\x7f", "\"del\\u007f\""},
      {"csi\xc2\x9b[2J", "\"csi\\u009b[2J\""},
      {"next\xc2\x85line", "\"next\\u0085line\""},
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
      // So are the line separator and the bidirectional formatting characters; the
      // printable characters of right-to-left scripts are not.
      {"ls\xe2\x80\xa8", "\"ls\\u2028\""},
      {"rlo\xe2\x80\xae", "\"rlo\\u202e\""},
      {"lrm\xe2\x80\x8e", "\"lrm\\u200e\""},
      {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
      {"bad\xff", "\"bad\\ufffd\""},
  };
  for (const auto& c : cases) {
    // The key holds a double quote to show that keys are escaped but not quoted.
    std::string line = Encode("logfmt", Level::kError, "m", {}, {String("k\"ey", c.value)});
    EXPECT_EQ(line, "ts=2017-04-09T12:00:00.500000Z lvl=error msg=m k\\\"ey=" + c.written + "\n")
        << c.value;
  }
  EXPECT_EQ(Encode("json", Level::kDebug, "m\x01\xff\x7f\xc2\x9b\xe2\x80\xa9\xe2\x81\xa7", {}, {}),
            "{\"lvl\":\"debug\",\"ts\":\"2017-04-09T12:00:00.500000Z\",\"msg\":"
            "\"m\\u0001\\ufffd\\u007f\\u009b\\u2029\\u2067\"}\n");
  // The console form keeps its tabs and its one line: the message is escaped as the fields.
  EXPECT_EQ(Encode("console", Level::kInfo, "m\tx\n\xc2\x85", {}, {String("k", "v\x7f")}),
            "2017-04-09T12:00:00.500000Z\tinfo\tm\\tx\\n\\u0085\t{\"k\": \"v\\u007f\"}\n");
}

TEST(EncoderTest, TimeAndDurationTexts) {
  EXPECT_EQ(TimeText(kNoon), "2017-04-09T12:00:00.500000Z");
  // Times are floored to whole microseconds, so one nanosecond past the epoch still prints as
  // zero.
  EXPECT_EQ(TimeText(std::chrono::sys_days(std::chrono::January / 1 / 1970) + 1ns),
            "1970-01-01T00:00:00.000000Z");
  // 3333.333333 milliseconds, rounded to three decimals.
  EXPECT_EQ(DurationText(3'333'333'333ns), "3333.333ms");
  EXPECT_EQ(DurationText(20ms), "20.000ms");
  EXPECT_EQ(DurationText(0ns), "0.000ms");
}

}  // namespace
}  // namespace rivezara::logger::internal
