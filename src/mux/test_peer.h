// Test support: a connection over a socket descriptor, a peer that speaks the frame layout
// by hand (it shares no code with the session), a log output that tests can search, and
// the process's thread count.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mux/conn.h"
#include "mux/frame.h"
#include "mux/session.h"
#include "mux/stream.h"
#include "platform/io/io.h"

namespace rivezara::mux::testing {

// A blocking socket; Shutdown wakes the other threads, the destructor releases it. With an
// `endError`, the end of input fails reads with it, as on a TLS connection whose peer
// closes without the closing alert.
class FdConn : public Conn {
 public:
  explicit FdConn(int fd, std::string endError = "") : fd_(fd), endError_(std::move(endError)) {}
  ~FdConn() override { ::close(fd_); }

  Result<size_t> Read(std::span<char> buf) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n == 0 && !buf.empty() && !endError_.empty()) return Error::New(endError_);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return Error::New(std::string("read: ") + std::strerror(errno));
    }
  }
  Error Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error::New(std::string("write: ") + std::strerror(errno));
      data.remove_prefix(static_cast<size_t>(n));
    }
    return Error();
  }
  Error Close() override {
    ++closes;
    return Error();
  }
  void Shutdown() override { ::shutdown(fd_, SHUT_RDWR); }

  // A small send buffer makes a peer that stops reading stall a frame midway.
  void SetSendBuffer(int bytes) {
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0) std::abort();
  }

  std::atomic<int> closes{0};

 private:
  int fd_;
  const std::string endError_;
};

// One frame as the wire has it.
struct RawFrame {
  uint8_t version = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint32_t stream = 0;
  uint32_t length = 0;
  std::string body;  // data frames only
};

inline std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Twelve header bytes, built from the field table.
inline std::string RawHeader(uint8_t type, uint16_t flags, uint32_t stream, uint32_t length,
                             uint8_t version = 0) {
  std::string h;
  h.push_back(static_cast<char>(version));
  h.push_back(static_cast<char>(type));
  h.push_back(static_cast<char>(flags >> 8));
  h.push_back(static_cast<char>(flags));
  return h + Be32(stream) + Be32(length);
}

// The far end of a connection, driven by the test.
class RawPeer {
 public:
  explicit RawPeer(int fd) : fd_(fd) {}
  ~RawPeer() { Close(); }
  RawPeer(RawPeer&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

  void Close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  int fd() const { return fd_; }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool SendFrame(uint8_t type, uint16_t flags, uint32_t stream, uint32_t length,
                 std::string_view body = {}) {
    return Send(RawHeader(type, flags, stream, length) + std::string(body));
  }

  // Exactly n bytes, or nothing when they do not arrive within the wait.
  std::optional<std::string> ReadExactly(size_t n,
                                         std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    std::string out(n, '\0');
    size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (got < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      ssize_t r = ::read(fd_, out.data() + got, n - got);
      if (r <= 0) return std::nullopt;
      got += static_cast<size_t>(r);
    }
    return out;
  }

  // The next frame, with its payload when it is a data frame.
  std::optional<RawFrame> ReadFrame(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    auto h = ReadExactly(12, wait);
    if (!h) return std::nullopt;
    auto u8 = [&](size_t i) { return static_cast<uint8_t>((*h)[i]); };
    auto u32 = [&](size_t i) {
      return uint32_t{u8(i)} << 24 | uint32_t{u8(i + 1)} << 16 | uint32_t{u8(i + 2)} << 8 |
             u8(i + 3);
    };
    RawFrame f;
    f.version = u8(0);
    f.type = u8(1);
    f.flags = static_cast<uint16_t>(u8(2) << 8 | u8(3));
    f.stream = u32(4);
    f.length = u32(8);
    if (f.type == 0 && f.length > 0) {
      auto body = ReadExactly(f.length, wait);
      if (!body) return std::nullopt;
      f.body = std::move(*body);
    }
    return f;
  }

  // True when nothing arrives within the wait.
  bool Quiet(std::chrono::milliseconds wait = std::chrono::milliseconds(100)) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) == 0;
  }

 private:
  int fd_;
};

// A connected pair: our side as a Conn, the far side as a raw peer.
inline std::pair<std::unique_ptr<FdConn>, RawPeer> SocketPair(std::string endError = "") {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  return {std::make_unique<FdConn>(fds[0], std::move(endError)), RawPeer(fds[1])};
}

// The threads of this process.
inline int Threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

// Collects log lines; tests wait for the line they expect.
class LogCapture : public io::Writer {
 public:
  Error Write(std::string_view data) override {
    {
      std::lock_guard lock(mu_);
      text_.append(data);
    }
    cv_.notify_all();
    return Error();
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }
  bool WaitFor(std::string_view needle, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, wait, [&] { return text_.find(needle) != std::string::npos; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
};

// A session over a socket pair (client side unless `server`), with the raw peer at the
// other end; `endError` as for FdConn.
struct Harness {
  explicit Harness(Config config = DefaultConfig(), bool server = false,
                   std::string endError = "") {
    auto [c, p] = SocketPair(std::move(endError));
    conn = c.get();
    peer = std::make_unique<RawPeer>(std::move(p));
    config.LogOutput = log;
    auto s =
        server ? Server(std::move(c), std::move(config)) : Client(std::move(c), std::move(config));
    if (!s.ok()) std::abort();
    session = *s;
  }
  ~Harness() {
    (void)session->Close();
    session->WaitTasks();
  }

  // Opens a stream and acknowledges it from the peer.
  std::shared_ptr<Stream> OpenAcked() {
    auto s = session->OpenStream();
    if (!s.ok()) return nullptr;
    auto syn = peer->ReadFrame();
    if (!syn || syn->flags != flagSYN) return nullptr;
    peer->SendFrame(typeWindowUpdate, flagACK, (*s)->StreamID(), 0);
    return *s;
  }

  // The recorded cause of the session's end, once it has ended.
  Error EndCause() {
    auto s = session->AcceptStream();
    return s.ok() ? Error::New("a stream was accepted") : s.error();
  }

  std::shared_ptr<LogCapture> log = std::make_shared<LogCapture>();
  FdConn* conn = nullptr;
  std::unique_ptr<RawPeer> peer;
  std::shared_ptr<Session> session;
};

}  // namespace rivezara::mux::testing
