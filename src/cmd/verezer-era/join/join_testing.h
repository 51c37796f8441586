// Helpers of the in-process tests of join and leave: loopback ports and stand-in answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmd/verezer-era/join/host.h"
#include "tests/support/meta_stub.h"

namespace rivezara::cmd::verezer_era::join {

using tests::MetaStub;
using tests::StubReply;

inline StubReply Reply(int status, std::string body = "") {
  return StubReply{status, std::move(body), {}, {}};
}

inline std::string PortOf(const std::string& addr) { return addr.substr(addr.rfind(':') + 1); }

// A loopback port where nothing listens.
inline std::string ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  (void)bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  (void)getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return std::to_string(ntohs(sa.sin_port));
}

// "METHOD target" of every request a stand-in received.
inline std::vector<std::string> Lines(const MetaStub& stub) {
  std::vector<std::string> lines;
  for (const auto& r : stub.Requests()) lines.push_back(r.Line());
  return lines;
}

// A host named host1 whose candidates are loopback only, with the local nodes at these
// ports.
inline Host LoopbackHost(std::string metaPort, std::string dataPort, int candidates = 1) {
  Host host;
  host.findAddrs = [candidates] { return std::vector<std::string>(candidates, "127.0.0.1"); };
  host.hostname = [] { return std::string("host1"); };
  host.metaPort = std::move(metaPort);
  host.dataPort = std::move(dataPort);
  return host;
}

}  // namespace rivezara::cmd::verezer_era::join
