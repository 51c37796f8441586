/*
 * Turns address strings into non-blocking TCP sockets, for outgoing and for accepted connections.
 * Both directions split the address, resolve it and open a socket; dialing then tries the resolved
 * addresses in turn under one deadline, while listening binds the first. DialSocket, ListenSocket
 * and AcceptSocket hand out bare sockets, which Dial, Listen and TcpListener wrap as Conn and
 * Listener. Waits on a socket go through Socket, so a deadline or a shutdown can end them.
 */
#include "platform/net/tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/net/socket.h"

namespace rivezara::net {

namespace {

class TcpConn final : public SocketConn {
 public:
  using SocketConn::SocketConn;
  Result<size_t> Read(std::span<char> buf) override { return socket_->ReadSome(buf); }
  Error Write(std::string_view data) override { return socket_->WriteAll(data); }
  Error Close() override {
    socket_->Shutdown();
    return Error();
  }
};

struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

Result<AddrInfoList> Resolve(const HostPort& hp, bool passive) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be a number: a service name such as "http" fails here. With a null host,
  // AI_PASSIVE yields the wildcard address for listening; without it the result is loopback.
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* list = nullptr;
  const char* host = hp.host.empty() ? nullptr : hp.host.c_str();
  int rc = getaddrinfo(host, hp.port.c_str(), &hints, &list);
  if (rc != 0) {
    // Only EAI_SYSTEM leaves its cause in errno; the other codes have texts of their own.
    std::string cause = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    if (rc == EAI_NONAME) cause = "no such host";
    return errors::Errorf("lookup {}: {}", hp.host, cause);
  }
  return AddrInfoList(list);
}

int NewSocket(const addrinfo* ai) {
  return socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
}

// Connects to one resolved address; the error is the bare cause.
Result<std::unique_ptr<Socket>> ConnectOne(const addrinfo* ai, Deadline deadline) {
  int fd = NewSocket(ai);
  if (fd < 0) return errors::Errorf("socket: {}", ErrnoText(errno));
  auto socket = std::make_unique<Socket>(fd);
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    // A non-blocking connect normally reports EINPROGRESS and goes on in the background, so any
    // other errno is a final failure.
    if (errno != EINPROGRESS) return errors::Errorf("connect: {}", ErrnoText(errno));
    RZ_RETURN_IF_ERROR(socket->WaitUntil(Socket::Direction::kWrite, deadline));
    int err = 0;
    socklen_t len = sizeof err;
    // The socket turns writable when the attempt ends, whether it succeeded or failed, so the
    // outcome has to be fetched from SO_ERROR. Without this a refused connection would pass for an
    // open one.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return errors::Errorf("connect: {}", ErrnoText(err));
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  socket->CacheAddrs();
  return socket;
}

// Returns the first address that connects, or the error of the last one tried. If a name resolves
// to two addresses and the first refuses, the second is still tried with whatever time is left.
Result<std::unique_ptr<Socket>> DialSocketCause(std::string_view address, Deadline deadline) {
  RZ_ASSIGN_OR_RETURN(HostPort hp, SplitHostPort(address));
  RZ_ASSIGN_OR_RETURN(AddrInfoList list, Resolve(hp, false));
  Error last;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    auto socket = ConnectOne(ai, deadline);
    if (socket.ok()) return socket;
    last = socket.error();
    // The deadline is shared by all addresses, so once it has passed the remaining ones could not
    // succeed either.
    if (last.Is(ErrDeadlineExceeded)) break;
  }
  return last;
}

}  // namespace

Deadline DeadlineAfter(std::chrono::nanoseconds timeout) {
  // A default Deadline means no limit, which is what a time-out of zero or less becomes.
  return timeout.count() > 0 ? std::chrono::steady_clock::now() + timeout : Deadline();
}

Result<std::unique_ptr<Socket>> DialSocket(std::string_view address, Deadline deadline) {
  auto socket = DialSocketCause(address, deadline);
  if (socket.ok()) return socket;
  // The text gains the address, while wrapping keeps the cause itself, so callers can still test
  // it with Is(ErrDeadlineExceeded).
  return Error::Wrap(fmt::format("dial tcp {}: {}", address, socket.error()), socket.error());
}

Result<std::unique_ptr<Conn>> Dial(std::string_view address, std::chrono::nanoseconds timeout) {
  RZ_ASSIGN_OR_RETURN(auto socket, DialSocket(address, DeadlineAfter(timeout)));
  return std::unique_ptr<Conn>(std::make_unique<TcpConn>(std::move(socket)));
}

Result<std::unique_ptr<Socket>> ListenSocket(std::string_view address) {
  auto fail = [&](Error cause) {
    return Error::Wrap(fmt::format("listen tcp {}: {}", address, cause), cause);
  };
  auto hp = SplitHostPort(address);
  if (!hp.ok()) return fail(hp.error());
  auto list = Resolve(*hp, true);
  if (!list.ok()) return fail(list.error());
  // A successful lookup has at least one entry, so the list needs no null check.
  const addrinfo* ai = list->get();
  int fd = NewSocket(ai);
  if (fd < 0) return fail(Error::New(ErrnoText(errno)));
  auto socket = std::make_unique<Socket>(fd);
  int one = 1;
  // Has to precede bind to count. It lets a restarted listener take its port again while old
  // connections linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
    return fail(Error::New(ErrnoText(errno)));
  }
  // Comes after bind because the kernel picks the real port there when port 0 was asked.
  socket->CacheAddrs();
  return socket;
}

// Tries accept first and waits only when the queue is empty. It loops after each wake-up, since
// readiness does not promise a connection: another accept may have taken it.
Result<std::unique_ptr<Socket>> AcceptSocket(Socket& listening) {
  auto fail = [&](Error cause) {
    return Error::Wrap(fmt::format("accept tcp {}: {}", listening.LocalAddr(), cause), cause);
  };
  for (;;) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
    // are asked for again.
    int fd = accept4(listening.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto socket = std::make_unique<Socket>(fd);
      socket->CacheAddrs();
      return socket;
    }
    // Neither a signal nor a client that left while still queued says anything about the listener,
    // so the next connection is tried.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // Checked ahead of the other errno values so that a listener shut down on purpose reports
    // ErrClosed and not the system's own error.
    if (listening.IsShutdown()) return fail(ErrClosed);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(Error::New(ErrnoText(errno)));
    if (Error err = listening.WaitUntil(Socket::Direction::kRead, Deadline())) return fail(err);
  }
}

namespace {

class TcpListener final : public Listener {
 public:
  explicit TcpListener(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}

  Result<std::unique_ptr<Conn>> Accept() override {
    RZ_ASSIGN_OR_RETURN(auto socket, AcceptSocket(*socket_));
    return std::unique_ptr<Conn>(std::make_unique<TcpConn>(std::move(socket)));
  }
  std::string Addr() const override { return socket_->LocalAddr(); }
  void Close() override { socket_->Shutdown(); }

 private:
  std::unique_ptr<Socket> socket_;
};

}  // namespace

Result<std::unique_ptr<Listener>> Listen(std::string_view address) {
  RZ_ASSIGN_OR_RETURN(auto socket, ListenSocket(address));
  return std::unique_ptr<Listener>(std::make_unique<TcpListener>(std::move(socket)));
}

// Cuts at the last colon: "[::1]:80" gives "[::1]" and "80", and the brackets are then stripped to
// leave "::1". Without brackets "::1:80" leaves "::1" as host, whose colons make it ambiguous, so
// it is refused. The port's text is not checked, and "host:" yields an empty one.
Result<HostPort> SplitHostPort(std::string_view address) {
  auto fail = [&](std::string_view why) { return errors::Errorf("address {}: {}", address, why); };
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return fail("missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return fail("too many colons in address");
  }
  return HostPort{std::string(host), std::string(port)};
}

}  // namespace rivezara::net
