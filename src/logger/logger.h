// Structured loggers: entries of a level, a message and typed fields, written as json,
// logfmt or console lines (see encoder.h), each logger stamped with its own "log_id".
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logger/field.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace rivezara::logger {

// The time of each entry; the system clock unless a test gives another.
using Clock = std::function<std::chrono::system_clock::time_point()>;

// A logger is a cheap value: copies and the loggers derived from it with With share one
// output and one lock, so each entry reaches the writer in one write. The default value
// discards everything. The writer must outlive every logger that writes to it.
class Logger {
 public:
  Logger() = default;

  // A logger that adds `fields` after this logger's own fields.
  Logger With(std::vector<Field> fields) const;

  void Log(Level level, std::string_view message, std::vector<Field> fields = {}) const;
  void Debug(std::string_view message, std::vector<Field> fields = {}) const {
    Log(Level::kDebug, message, std::move(fields));
  }
  void Info(std::string_view message, std::vector<Field> fields = {}) const {
    Log(Level::kInfo, message, std::move(fields));
  }
  void Warn(std::string_view message, std::vector<Field> fields = {}) const {
    Log(Level::kWarn, message, std::move(fields));
  }
  void Error(std::string_view message, std::vector<Field> fields = {}) const {
    Log(Level::kError, message, std::move(fields));
  }
  bool Enabled(Level level) const;

  struct Core;

 private:
  friend errors::Result<Logger> NewWithFormat(io::Writer&, std::string_view, Level, Clock);
  std::shared_ptr<Core> core_;
  std::vector<Field> fields_;
};

// A logger that discards everything.
Logger Nop();

// The logging section of configuration files.
struct Config {
  // "auto" or empty (console on a terminal, logfmt otherwise), "json" or "logfmt".
  std::string Format = "auto";
  logger::Level Level = logger::Level::kInfo;
  // Read from files; the logger does not use it.
  bool SuppressLogo = false;

  // The logger of these settings on `out`. "console" by name and unknown names fail with
  // "unknown logging format: %s".
  errors::Result<Logger> New(io::Writer& out) const;
};

// The logger of the default settings on `out`.
Logger New(io::Writer& out);

// A logger with the encoder named `format` ("json", "logfmt" or "console"; otherwise
// "unknown logging format: %s") writing entries at `level` or above, with a new "log_id".
errors::Result<Logger> NewWithFormat(io::Writer& out, std::string_view format, Level level,
                                     Clock clock = nullptr);

// True when `w` is the process's standard output or error, or an open file, on a terminal.
bool IsTerminal(const io::Writer& w);

// Logs "<message> (start)" at info level on a logger that carries "trace_id" (a new
// identifier), "op_name" and `fields`, and returns that logger with a function that logs
// "<message> (end)" with the time passed in "op_elapsed".
std::pair<Logger, std::function<void()>> NewOperation(const Logger& log, std::string message,
                                                      std::string name,
                                                      std::vector<Field> fields = {});

}  // namespace rivezara::logger
