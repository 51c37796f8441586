// A non-blocking socket with deadlines and a wake-up for Shutdown: what the TCP and TLS
// connections share. Internal to this package.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/io/fd.h"
#include "platform/net/conn.h"

namespace rivezara::net {

using io::ErrnoText;

class Socket {
 public:
  // Takes ownership of a non-blocking socket.
  explicit Socket(int fd);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }

  enum class Direction { kRead, kWrite };
  // Waits until the socket is ready for `dir` or the deadline of `dir` passes (then an
  // error that Is ErrDeadlineExceeded) or Shutdown is called (ErrClosed). `op` names the
  // operation in the error text.
  Error Wait(Direction dir, std::string_view op);
  // The same with an explicit deadline; the error is the bare cause.
  Error WaitUntil(Direction dir, Deadline deadline);

  void SetDeadline(Direction dir, Deadline t);
  // True when the deadline of `dir` is set and has passed.
  bool Expired(Direction dir) const;
  bool IsShutdown() const { return shutdown_.load(std::memory_order_acquire); }
  void Shutdown();

  // Plain reads and writes: 0 at end of stream; errors already in their final text.
  Result<size_t> ReadSome(std::span<char> buf);
  Error WriteAll(std::string_view data);

  // Records both ends' addresses once the socket is connected.
  void CacheAddrs();
  const std::string& LocalAddr() const { return local_; }
  const std::string& RemoteAddr() const { return remote_; }
  // "<op> tcp <local>-><remote>: <cause>".
  Error OpError(std::string_view op, Error cause) const;
  Error OpErrno(std::string_view op, int err) const;

 private:
  int fd_;
  int wake_fd_;
  std::atomic<bool> shutdown_{false};
  std::atomic<int64_t> read_deadline_{0};  // steady-clock nanoseconds, 0: none
  std::atomic<int64_t> write_deadline_{0};
  std::string local_;
  std::string remote_;
};

// The parts of a Conn that only concern its socket.
class SocketConn : public Conn {
 public:
  explicit SocketConn(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
  Error SetDeadline(Deadline t) override;
  Error SetReadDeadline(Deadline t) override;
  Error SetWriteDeadline(Deadline t) override;
  std::string LocalAddr() const override { return socket_->LocalAddr(); }
  std::string RemoteAddr() const override { return socket_->RemoteAddr(); }
  void Shutdown() override { socket_->Shutdown(); }

 protected:
  std::unique_ptr<Socket> socket_;
};

// Connects over TCP by the deadline (none: no time-out of our own); TCP_NODELAY is on.
// Failures read "dial tcp <address>: <cause>".
Result<std::unique_ptr<Socket>> DialSocket(std::string_view address, Deadline deadline);
// A listening socket on "host:port" and the next connection accepted on it.
Result<std::unique_ptr<Socket>> ListenSocket(std::string_view address);
Result<std::unique_ptr<Socket>> AcceptSocket(Socket& listening);
// Now plus `timeout`, or no deadline when it is zero or less.
Deadline DeadlineAfter(std::chrono::nanoseconds timeout);

// The text form of a socket address: "1.2.3.4:80" or "[::1]:80".
std::string SockaddrString(const void* sockaddr);

}  // namespace rivezara::net
