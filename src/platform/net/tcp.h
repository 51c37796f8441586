// TCP client connections with a connect time-out, and a listener.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/conn.h"

namespace rivezara::net {

// Connects to "host:port" (an empty host is the local host; IPv6 literals in brackets)
// within `timeout` (zero or less: no time-out of our own). Nagle's algorithm is off.
// Failures read "dial tcp <address>: <cause>"; a time-out Is ErrDeadlineExceeded.
Result<std::unique_ptr<Conn>> Dial(std::string_view address, std::chrono::nanoseconds timeout);

class Listener {
 public:
  virtual ~Listener() = default;
  // Waits for the next connection; fails with ErrClosed once Close was called.
  virtual Result<std::unique_ptr<Conn>> Accept() = 0;
  // "host:port" actually bound (the port chosen when 0 was asked).
  virtual std::string Addr() const = 0;
  // Wakes a pending Accept; safe from any thread. The socket is released on destruction.
  virtual void Close() = 0;
};

// Listens on "host:port" (port 0: any free port).
Result<std::unique_ptr<Listener>> Listen(std::string_view address);

// Splits "host:port" and "[v6]:port".
struct HostPort {
  std::string host;
  std::string port;
};
Result<HostPort> SplitHostPort(std::string_view address);

}  // namespace rivezara::net
