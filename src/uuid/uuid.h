// Time-based identifiers (RFC 4122 version 1) and the two process-wide values they are
// built from: the epoch of their timestamps and this host's 48-bit node identifier, both
// fixed during start-up and read-only afterwards (no lock needed to read them).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "platform/time/time.h"

namespace rivezara::uuid {

// 1582-10-15T00:00:00Z, the start of the Gregorian calendar, in Unix seconds.
inline constexpr int64_t timeBase = -12219292800;

using HardwareAddr = std::array<uint8_t, 6>;

// The node identifier chosen at start by hwAddrFunc.
const HardwareAddr& hardwareAddr();

// A network interface as the system lists it, with its link-layer address (empty when it
// has none) and its link type (an ARPHRD_ number).
struct Interface {
  std::string name;
  std::vector<uint8_t> hardware_addr;
  uint16_t link_type = 0;
};

// The host's interfaces in the order the system reports them.
errors::Result<std::vector<Interface>> Interfaces();

// The first 6 bytes of the first interface whose hardware address has at least 6 bytes;
// all-zero addresses and the IPv6 addresses of IPv6-in-IP and IPv6 GRE tunnels count as
// none. When listing fails or no interface qualifies, 6 bytes of `random`, used as read
// (bytes a failed read leaves unwritten stay 0).
HardwareAddr hwAddrFrom(const errors::Result<std::vector<Interface>>& interfaces,
                        const std::function<void(uint8_t* out, size_t n)>& random);
// hwAddrFrom over this host's interfaces and the cryptographically secure random source.
HardwareAddr hwAddrFunc();

// A version 1, RFC 4122 variant identifier: 60-bit timestamp in 100 ns ticks since
// timeBase, 14-bit clock sequence, node identifier.
class UUID {
 public:
  UUID() = default;
  explicit UUID(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}
  // The identifier for `ticks` (100 ns since timeBase, 60 bits) of node `node`.
  static UUID FromTicks(uint64_t ticks, uint16_t clock_seq, const HardwareAddr& node);

  const std::array<uint8_t, 16>& Bytes() const { return bytes_; }
  uint64_t Ticks() const;
  uint16_t ClockSequence() const;
  int Version() const { return bytes_[6] >> 4; }
  // The instant of the timestamp (to 100 ns).
  time::Time Time() const;
  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case hex.
  std::string String() const;

  bool operator==(const UUID&) const = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

// A new identifier of this host for the current time. Within the process each one has a
// later timestamp than the one before (the clock is stepped by one tick when it has not
// moved), so their Ticks order them by creation. Safe to call from any thread.
UUID TimeUUID();

}  // namespace rivezara::uuid
