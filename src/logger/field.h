// Levels and typed fields of log entries.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/errors/result.h"

namespace rivezara::logger {

enum class Level : int8_t {
  kDebug = -1,
  kInfo = 0,
  kWarn = 1,
  kError = 2,
  kDPanic = 3,
  kPanic = 4,
  kFatal = 5,
};

// "debug", "info", "warn", "error", "dpanic", "panic", "fatal".
std::string_view LevelText(Level level);
// A level from its name in any letter case; empty is info; anything else fails with
// "unrecognized level: %q".
errors::Result<Level> ParseLevel(std::string_view text);

struct Field {
  // Durations are written in milliseconds with three decimals ("20.000ms"); errors as
  // their text.
  using Value =
      std::variant<std::string, int64_t, uint64_t, bool, std::chrono::nanoseconds, errors::Error>;
  std::string key;
  Value value;
};

Field String(std::string key, std::string value);
Field Int(std::string key, int64_t value);
Field Uint(std::string key, uint64_t value);
Field Bool(std::string key, bool value);
Field Duration(std::string key, std::chrono::nanoseconds value);
// The field "error" with the error's text.
Field ErrorField(errors::Error err);

// The fields of operations.
Field TraceID(std::string id);                             // "trace_id"
Field OperationName(std::string name);                     // "op_name"
Field OperationEventStart();                               // "op_event" = "start"
Field OperationEventEnd();                                 // "op_event" = "end"
Field OperationElapsed(std::chrono::nanoseconds elapsed);  // "op_elapsed"

}  // namespace rivezara::logger
