/*
 * Converts levels to and from their names and builds the typed fields that log entries carry. Both
 * conversions read one name table, and the operation helpers put fixed keys on the generic
 * constructors.
 */
#include "logger/field.h"

#include <array>

#include "platform/fmt/fmt.h"

namespace rivezara::logger {

namespace {

// Ordered as the enum but shifted by one, since kDebug is -1: kWarn (1) sits at index 2. A new
// level needs its place in both.
constexpr std::array<std::string_view, 7> kLevelNames = {"debug",  "info",  "warn", "error",
                                                         "dpanic", "panic", "fatal"};

}  // namespace

std::string_view LevelText(Level level) {
  // The index is not checked, so the level must be one of the enumerators.
  return kLevelNames[static_cast<size_t>(static_cast<int>(level) + 1)];
}

errors::Result<Level> ParseLevel(std::string_view text) {
  if (text.empty()) return Level::kInfo;
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (size_t i = 0; i < kLevelNames.size(); ++i) {
    // Undoes the shift: "FATAL" is lowered, found at index 6 and becomes 5, kFatal.
    if (kLevelNames[i] == lower) return static_cast<Level>(static_cast<int>(i) - 1);
  }
  // Quotes the text as given, not the lowered copy.
  return errors::Errorf("unrecognized level: {}", fmt::Quote(text));
}

Field String(std::string key, std::string value) { return {std::move(key), std::move(value)}; }
Field Int(std::string key, int64_t value) { return {std::move(key), value}; }
Field Uint(std::string key, uint64_t value) { return {std::move(key), value}; }
Field Bool(std::string key, bool value) { return {std::move(key), value}; }
Field Duration(std::string key, std::chrono::nanoseconds value) { return {std::move(key), value}; }
Field ErrorField(errors::Error err) { return {"error", std::move(err)}; }

Field TraceID(std::string id) { return String("trace_id", std::move(id)); }
Field OperationName(std::string name) { return String("op_name", std::move(name)); }
Field OperationEventStart() { return String("op_event", "start"); }
Field OperationEventEnd() { return String("op_event", "end"); }
Field OperationElapsed(std::chrono::nanoseconds elapsed) { return Duration("op_elapsed", elapsed); }

}  // namespace rivezara::logger
