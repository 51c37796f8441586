// Stream connections: TCP, and TLS over TCP.
//
// A Conn is read by one thread and written by another at the same time. Any thread may
// call Shutdown to make pending and later reads and writes give up; Close releases the
// connection and is called once no other thread is inside Read or Write.
#pragma once

#include <chrono>
#include <string>

#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::net {

using errors::Error;
using errors::Result;

// A point on the monotonic clock; the default value means "no deadline".
using Deadline = std::chrono::steady_clock::time_point;

// "i/o timeout": a deadline passed (inside the text of the failed operation).
extern const Error ErrDeadlineExceeded;
// "use of closed network connection": the connection was shut down or closed.
extern const Error ErrClosed;

class Conn : public io::ReadWriteCloser {
 public:
  // Deadlines apply to reads and writes that start after they are set; a read or write
  // that passes its deadline fails with an error that Is ErrDeadlineExceeded.
  virtual Error SetDeadline(Deadline t) = 0;
  virtual Error SetReadDeadline(Deadline t) = 0;
  virtual Error SetWriteDeadline(Deadline t) = 0;

  // "host:port" of each end.
  virtual std::string LocalAddr() const = 0;
  virtual std::string RemoteAddr() const = 0;

  // Wakes every thread blocked in Read or Write and makes them, and every later call,
  // fail with ErrClosed. Safe to call from any thread, any number of times.
  virtual void Shutdown() = 0;
};

}  // namespace rivezara::net
