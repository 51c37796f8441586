/*
 * Filters entries by level, encodes them into lines and writes them to a shared output. A logger
 * is a shared core plus its own list of fields; deriving one copies the list and keeps the core.
 * The factories settle the format before they fill a core, and an operation is a derived logger
 * paired with a closure that logs its end.
 */
#include "logger/logger.h"

#include <unistd.h>

#include <mutex>

#include "logger/encoder.h"
#include "pkg/snowflake/snowflake.h"
#include "platform/io/fd.h"
#include "platform/os/file.h"

namespace rivezara::logger {

struct Logger::Core {
  io::Writer* out;
  internal::Encoder encode;
  logger::Level level;
  Clock clock;
  // Guards the write alone; the other members are set before the logger is handed out.
  std::mutex mu;
};

Logger Logger::With(std::vector<Field> fields) const {
  Logger derived = *this;
  for (Field& f : fields) derived.fields_.push_back(std::move(f));
  return derived;
}

// A default logger has no core and answers false, which keeps Log from dereferencing null.
bool Logger::Enabled(Level level) const { return core_ && level >= core_->level; }

void Logger::Log(Level level, std::string_view message, std::vector<Field> fields) const {
  if (!Enabled(level)) return;
  std::string line;
  internal::Entry entry{level, core_->clock(), message, fields_, fields};
  core_->encode(line, entry);
  // Taken after encoding, so threads format in parallel and wait only for the write.
  std::lock_guard lock(core_->mu);
  // A logger has nowhere to report its own write failures.
  [[maybe_unused]] errors::Error ignored = core_->out->Write(line);
}

Logger Nop() { return Logger(); }

errors::Result<Logger> NewWithFormat(io::Writer& out, std::string_view format, Level level,
                                     Clock clock) {
  internal::Encoder encode = internal::EncoderByName(format);
  if (encode == nullptr) return errors::Errorf("unknown logging format: {}", format);
  Logger log;
  log.core_ = std::make_shared<Logger::Core>();
  log.core_->out = &out;
  log.core_->encode = encode;
  log.core_->level = level;
  // Calling an empty std::function would throw, so a missing clock is replaced here once.
  log.core_->clock = clock ? std::move(clock) : Clock(std::chrono::system_clock::now);
  // Being the first field, the id is copied into each logger derived with With.
  log.fields_.push_back(String("log_id", pkg::snowflake::Default().NextString()));
  return log;
}

errors::Result<Logger> Config::New(io::Writer& out) const {
  // The console format is only reached by the automatic choice.
  if (Format == "console") return errors::Errorf("unknown logging format: {}", Format);
  std::string_view format = Format;
  // Sets "console" after the check above, which therefore refuses only a configured name.
  if (format.empty() || format == "auto") format = IsTerminal(out) ? "console" : "logfmt";
  return NewWithFormat(out, format, Level);
}

Logger New(io::Writer& out) { return *Config().New(out); }

bool IsTerminal(const io::Writer& w) {
  int fd = -1;
  // The standard streams are recognized by address; other writers must be an os::File, or fd stays
  // -1.
  if (&w == &io::Stdout()) {
    fd = STDOUT_FILENO;
  } else if (&w == &io::Stderr()) {
    fd = STDERR_FILENO;
  } else if (const auto* file = dynamic_cast<const os::File*>(&w)) {
    fd = file->Fd();
  }
  return fd >= 0 && isatty(fd) == 1;
}

std::pair<Logger, std::function<void()>> NewOperation(const Logger& log, std::string message,
                                                      std::string name, std::vector<Field> fields) {
  std::vector<Field> carried = {TraceID(pkg::snowflake::Default().NextString()),
                                OperationName(std::move(name))};
  for (Field& f : fields) carried.push_back(std::move(f));
  Logger op = log.With(std::move(carried));
  op.Info(message + " (start)", {OperationEventStart()});
  // Read after the start entry is written, so op_elapsed leaves out that write.
  auto start = std::chrono::steady_clock::now();
  // Holds its own copy of the logger and the message, so it may run after this function's locals
  // are gone.
  auto end = [op, message = std::move(message), start] {
    op.Info(message + " (end)",
            {OperationEventEnd(), OperationElapsed(std::chrono::steady_clock::now() - start)});
  };
  return {op, end};
}

}  // namespace rivezara::logger
