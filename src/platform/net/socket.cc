/*
 * ReadSome and WriteAll loop over the same steps: check for shutdown and an expired deadline, try
 * recv or send, and only when the socket would block go through Wait to WaitUntil, which polls the
 * socket beside an eventfd. Shutdown sets a flag and raises that eventfd, so a blocked thread
 * wakes and gives up. The flag and the deadlines are atomics shared between threads, with 0 for no
 * deadline. The address strings have no such protection, so CacheAddrs has to finish before other
 * threads use the socket.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rivezara::net {

const Error ErrDeadlineExceeded = Error::New("i/o timeout");
const Error ErrClosed = Error::New("use of closed network connection");

namespace {

int64_t ToNanos(Deadline t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Milliseconds until `deadline_ns` for poll, rounded up; -1 without a deadline.
int PollTimeout(int64_t deadline_ns) {
  if (deadline_ns == 0) return -1;
  int64_t left = deadline_ns - ToNanos(std::chrono::steady_clock::now());
  if (left <= 0) return 0;
  // Rounding up keeps 0 for deadlines that have passed: 1 ns left gives 1 ms and 1'500'000 ns
  // gives 2 ms, where plain division would turn the first into 0 and end the wait early.
  int64_t ms = (left + 999'999) / 1'000'000;
  // The cap keeps the value within an int; a longer wait just goes round WaitUntil's loop again.
  return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

}  // namespace

std::string SockaddrString(const void* sa) {
  char host[INET6_ADDRSTRLEN] = {};
  const auto* generic = static_cast<const sockaddr*>(sa);
  if (generic->sa_family == AF_INET) {
    const auto* in = static_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return fmt::format("{}:{}", host, ntohs(in->sin_port));
  }
  if (generic->sa_family == AF_INET6) {
    const auto* in6 = static_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(in6->sin6_port));
  }
  return "";
}

Socket::Socket(int fd) : fd_(fd), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_fd_ < 0) errors::Panic("eventfd failed");
}

Socket::~Socket() {
  close(fd_);
  close(wake_fd_);
}

void Socket::SetDeadline(Direction dir, Deadline t) {
  (dir == Direction::kRead ? read_deadline_ : write_deadline_)
      .store(t == Deadline() ? 0 : ToNanos(t), std::memory_order_release);
}

bool Socket::Expired(Direction dir) const {
  int64_t d = (dir == Direction::kRead ? read_deadline_ : write_deadline_).load();
  return d != 0 && d <= ToNanos(std::chrono::steady_clock::now());
}

void Socket::Shutdown() {
  // The flag is set before the eventfd is raised, so a thread that wakes finds it set. Later calls
  // return here.
  if (shutdown_.exchange(true, std::memory_order_acq_rel)) return;
  uint64_t one = 1;
  // The counter stays raised, so every later wait wakes at once as well.
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
  shutdown(fd_, SHUT_RDWR);
}

Error Socket::Wait(Direction dir, std::string_view op) {
  const auto& deadline = dir == Direction::kRead ? read_deadline_ : write_deadline_;
  // The deadline is loaded once per wait, so one set meanwhile does not move a wait in progress. A
  // stored 0 becomes Deadline() again, which means none.
  Error err = WaitUntil(dir, Deadline(std::chrono::nanoseconds(deadline.load())));
  return err ? OpError(op, err) : Error();
}

Error Socket::WaitUntil(Direction dir, Deadline deadline) {
  int64_t deadline_ns = deadline == Deadline() ? 0 : ToNanos(deadline);
  pollfd fds[2] = {{fd_, static_cast<short>(dir == Direction::kRead ? POLLIN : POLLOUT), 0},
                   {wake_fd_, POLLIN, 0}};
  for (;;) {
    if (IsShutdown()) return ErrClosed;
    int timeout = PollTimeout(deadline_ns);
    // This is also where a poll that timed out ends: it reports no events, and the next round
    // finds no time left.
    if (timeout == 0) return ErrDeadlineExceeded;
    int n = poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Errorf("poll: {}", ErrnoText(errno));
    }
    // Shutdown is looked at before readiness, so it wins when both woke the poll.
    if (IsShutdown()) return ErrClosed;
    // Errors and hang-ups count as ready too; the recv or send that follows reports them.
    if (fds[0].revents != 0) return Error();
  }
}

Result<size_t> Socket::ReadSome(std::span<char> buf) {
  // A result of 0 means end of stream, so an empty buffer is answered before recv is tried.
  if (buf.empty()) return size_t{0};
  for (;;) {
    if (IsShutdown()) return OpError("read", ErrClosed);
    if (Expired(Direction::kRead)) return OpError("read", ErrDeadlineExceeded);
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return OpErrno("read", errno);
    RZ_RETURN_IF_ERROR(Wait(Direction::kRead, "read"));
  }
}

// A send may take only part of the data, and the loop goes on with the rest. After an error some
// bytes may already have been sent.
Error Socket::WriteAll(std::string_view data) {
  while (!data.empty()) {
    if (IsShutdown()) return OpError("write", ErrClosed);
    if (Expired(Direction::kWrite)) return OpError("write", ErrDeadlineExceeded);
    // With MSG_NOSIGNAL a peer that has closed shows up as an EPIPE error instead of a SIGPIPE,
    // which by default ends the process.
    ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return OpErrno("write", errno);
    RZ_RETURN_IF_ERROR(Wait(Direction::kWrite, "write"));
  }
  return Error();
}

void Socket::CacheAddrs() {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) local_ = SockaddrString(&ss);
  // getsockname overwrote `len` with the size of the address it stored, so it is set back to the
  // full buffer.
  ss = {};
  len = sizeof ss;
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) remote_ = SockaddrString(&ss);
}

Error Socket::OpError(std::string_view op, Error cause) const {
  // The text is built before `cause` is moved; wrapping the cause lets callers still match
  // ErrClosed or ErrDeadlineExceeded.
  std::string text = fmt::format("{} tcp {}->{}: {}", op, local_, remote_, cause);
  return Error::Wrap(std::move(text), std::move(cause));
}

Error Socket::OpErrno(std::string_view op, int err) const {
  return errors::Errorf("{} tcp {}->{}: {}", op, local_, remote_, ErrnoText(err));
}

Error SocketConn::SetDeadline(Deadline t) {
  socket_->SetDeadline(Socket::Direction::kRead, t);
  socket_->SetDeadline(Socket::Direction::kWrite, t);
  return Error();
}

Error SocketConn::SetReadDeadline(Deadline t) {
  socket_->SetDeadline(Socket::Direction::kRead, t);
  return Error();
}

Error SocketConn::SetWriteDeadline(Deadline t) {
  socket_->SetDeadline(Socket::Direction::kWrite, t);
  return Error();
}

}  // namespace rivezara::net
