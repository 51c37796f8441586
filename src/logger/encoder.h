// The three line formats of log entries. Internal to this package.
//
// Every format writes one line per entry, ending in a line feed, with the logger's own
// fields first and then the entry's, in order:
//   json:    {"lvl":"info","ts":"2017-04-09T12:00:00.500000Z","msg":"m","k":"v"}
//   logfmt:  ts=2017-04-09T12:00:00.500000Z lvl=info msg="two words" k=v
//   console: 2017-04-09T12:00:00.500000Z<TAB>info<TAB>m<TAB>{"k": "v"}
// Times are UTC with six fractional digits; durations are milliseconds with three
// decimals ("20.000ms"). Texts escape quotes, backslashes, control characters and layout
// controls (line separators, bidirectional formatting; see fmt::IsLayoutControl) with
// backslash sequences and write invalid UTF-8 as \ufffd; logfmt quotes a value that holds
// a blank, a control character, a layout control, "=", a double quote or invalid UTF-8.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "logger/field.h"

namespace rivezara::logger::internal {

struct Entry {
  Level level;
  std::chrono::system_clock::time_point time;
  std::string_view message;
  std::span<const Field> logger_fields;
  std::span<const Field> fields;
};

using Encoder = void (*)(std::string& out, const Entry& entry);

// The encoder of a format name ("json", "logfmt", "console"), or null.
Encoder EncoderByName(std::string_view name);

std::string TimeText(std::chrono::system_clock::time_point t);
std::string DurationText(std::chrono::nanoseconds d);

}  // namespace rivezara::logger::internal
