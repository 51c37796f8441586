// A plain line logger: "YYYY/MM/DD HH:MM:SS <message>\n" in local time, one write per line.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/io/io.h"

namespace rivezara::mux {

class Logger {
 public:
  explicit Logger(std::shared_ptr<io::Writer> out) : out_(std::move(out)) {}

  template <class... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) {
    Print(fmt::format(format, std::forward<Args>(args)...));
  }
  void Print(std::string_view message);

 private:
  std::mutex mu_;
  std::shared_ptr<io::Writer> out_;
};

}  // namespace rivezara::mux
