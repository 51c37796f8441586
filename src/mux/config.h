// Settings of a session.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::mux {

struct Config {
  // Capacity of the queue of incoming streams not yet accepted, and the number of opened
  // streams that may wait for the peer's acknowledgement at one time.
  int AcceptBacklog = 256;
  bool EnableKeepAlive = true;
  std::chrono::nanoseconds KeepAliveInterval = std::chrono::seconds(30);
  // How long a frame may wait to be queued and written, and a ping for its reply.
  std::chrono::nanoseconds ConnectionWriteTimeout = std::chrono::seconds(10);
  // The receive window each stream grants its peer.
  uint32_t MaxStreamWindowSize = 256 * 1024;
  // Where the session's log lines go; standard error by default.
  std::shared_ptr<io::Writer> LogOutput;
};

Config DefaultConfig();

// The first setting out of range, in field order, or no error.
errors::Error VerifyConfig(const Config& config);

}  // namespace rivezara::mux
