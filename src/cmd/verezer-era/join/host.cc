/*
 * Builds the list of local hosts to probe and supplies the machine's real sources as Host's
 * defaults.
 */
#include "cmd/verezer-era/join/host.h"

#include "platform/net/interfaces.h"

namespace rivezara::cmd::verezer_era::join {

errors::Result<std::vector<std::string>> FindAddrs(const AddrLister& interfaceAddrs) {
  // Comes first, so a search that stops at the first answer prefers it.
  std::vector<std::string> addrs = {"localhost"};
  RZ_ASSIGN_OR_RETURN(std::vector<std::string> found, interfaceAddrs());
  addrs.insert(addrs.end(), found.begin(), found.end());
  return addrs;
}

Host::Host() : findAddrs([] { return FindAddrs(net::InterfaceAddrs); }), hostname(net::Hostname) {}

std::string Host::Name() const {
  auto name = hostname();
  return name.ok() ? *name : "localhost";
}

}  // namespace rivezara::cmd::verezer_era::join
