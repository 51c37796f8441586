// The connection a session runs over.
#pragma once

#include <optional>

#include "mux/frame.h"
#include "platform/io/io.h"

namespace rivezara::mux {

// One thread reads and another writes at the same time. Shutdown, from any thread and any
// number of times, makes pending and later reads and writes fail; the session calls Close
// once its tasks have ended, to release the connection.
class Conn : public io::ReadWriteCloser {
 public:
  virtual void Shutdown() = 0;
  // The ends' addresses, when the connection knows them.
  virtual std::optional<Addr> LocalAddr() const { return std::nullopt; }
  virtual std::optional<Addr> RemoteAddr() const { return std::nullopt; }
};

}  // namespace rivezara::mux
