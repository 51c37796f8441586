// The local nodes as "join" and "leave" find them: the candidate hosts ("localhost", then
// every non-multicast IPv4 address of the host's interfaces) probed at the usual ports of a
// meta node and a data node.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/errors/result.h"

namespace rivezara::cmd::verezer_era::join {

using AddrLister = std::function<errors::Result<std::vector<std::string>>()>;

// "localhost" followed by what `interfaceAddrs` lists, in its order; its failure is
// returned.
errors::Result<std::vector<std::string>> FindAddrs(const AddrLister& interfaceAddrs);

// What the two commands take from the machine they run on. The dispatcher leaves the
// defaults (the real interfaces, host name and ports); tests that call a handler
// in-process replace them so that no real interface is ever probed.
struct Host {
  AddrLister findAddrs;  // the candidate hosts; FindAddrs over the real interfaces
  std::function<errors::Result<std::string>()> hostname;
  std::string metaPort = "8091";
  std::string dataPort = "8088";

  Host();
  // The host name for messages: "localhost" when it cannot be had.
  std::string Name() const;
};

}  // namespace rivezara::cmd::verezer_era::join
