/*
 * Goes beneath a connection's own interface to its raw descriptor, so options and bytes bypass any
 * session layered above it.
 */
#include "platform/net/socket_testing.h"

#include <string_view>

#include "platform/net/socket.h"

namespace rivezara::net {

int SocketFd(Conn& conn) {
  struct Access : SocketConn {
    static int Fd(SocketConn& sc) {
      // Naming the member through Access satisfies protected access, while the pointer's type
      // still fits any SocketConn.
      std::unique_ptr<Socket> SocketConn::*socket = &Access::socket_;
      return (sc.*socket)->fd();
    }
  };
  auto* sc = dynamic_cast<SocketConn*>(&conn);
  return sc == nullptr ? -1 : Access::Fd(*sc);
}

void SetSocketOption(Conn& conn, int option, const void* value, socklen_t size) {
  if (const int fd = SocketFd(conn); fd >= 0) ::setsockopt(fd, SOL_SOCKET, option, value, size);
}

bool SendPartOfATlsRecord(Conn& conn) {
  // The literal is split because \x40 would swallow the digits after it, and the length is
  // explicit because the zero byte would end it early.
  constexpr std::string_view part(
      "\x17\x03\x03\x00\x40"
      "0123456789",
      15);
  const int fd = SocketFd(conn);
  return fd >= 0 &&
         ::send(fd, part.data(), part.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(part.size());
}

}  // namespace rivezara::net
