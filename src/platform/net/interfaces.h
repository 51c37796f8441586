// The host's name and the IPv4 addresses of its network interfaces.
#pragma once

#include <string>
#include <vector>

#include "platform/errors/result.h"

namespace rivezara::net {

// Every IPv4 address of the host's interfaces that is not a multicast address, in the
// order the system lists them, as dotted text.
errors::Result<std::vector<std::string>> InterfaceAddrs();

// The host name the kernel reports.
errors::Result<std::string> Hostname();

}  // namespace rivezara::net
