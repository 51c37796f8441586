/*
 * Asks the operating system for the host's IPv4 addresses and its name, and turns a failed call
 * into an error that carries the errno text.
 */
#include "platform/net/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <limits.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/net/socket.h"

namespace rivezara::net {

errors::Result<std::vector<std::string>> InterfaceAddrs() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return errors::Errorf("route ip+net: {}", ErrnoText(errno));
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
  std::vector<std::string> out;
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    // An interface without an address has a null ifa_addr, so this test comes before the family is
    // read.
    if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
    // IN_MULTICAST expects host byte order, while s_addr is in network order.
    if (IN_MULTICAST(ntohl(in->sin_addr.s_addr))) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    out.emplace_back(text);
  }
  return out;
}

errors::Result<std::string> Hostname() {
  // The last byte stays out of gethostname's reach, so the text ends in a NUL even when cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) {
    return errors::Errorf("hostname: {}", ErrnoText(errno));
  }
  return std::string(name);
}

}  // namespace rivezara::net
