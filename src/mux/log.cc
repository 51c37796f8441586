/*
 * Builds each stamped log line in the calling thread, then serializes the writes.
 */
#include "mux/log.h"

#include <time.h>

namespace rivezara::mux {

void Logger::Print(std::string_view message) {
  const time_t now = ::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  char stamp[32];
  const size_t n = ::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(message);
  line.push_back('\n');
  // Locked only after stamping, so lines from concurrent callers can land out of timestamp order.
  std::lock_guard lock(mu_);
  (void)out_->Write(line);  // nowhere to report a failing log output
}

}  // namespace rivezara::mux
