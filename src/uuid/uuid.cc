/*
 * Creates time-based identifiers and takes them apart again. The node part comes from the first
 * usable interface address, or from random bytes, and is settled once per process by hardwareAddr.
 * TimeUUID turns the clock into ticks, forces them past the last ones issued under a mutex, and
 * has FromTicks pack them with the clock sequence and node. Ticks, ClockSequence and Time read the
 * same byte layout back, so a change to the packing must be made on both sides.
 */
#include "uuid/uuid.h"

#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/fmt/fmt.h"

namespace rivezara::uuid {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kTickMask = (uint64_t{1} << 60) - 1;

void SecureRandom(uint8_t* out, size_t n) {
  // The outcome is ignored: bytes a failed read leaves alone stay as they were.
  (void)RAND_bytes(out, static_cast<int>(n));
}

// Both conditions matter: on these links 16 bytes are an IPv6 address, while a 16-byte address of
// another link type stays eligible.
bool IsTunnelAddress(const Interface& i) {
  return (i.link_type == ARPHRD_TUNNEL6 || i.link_type == ARPHRD_IP6GRE) &&
         i.hardware_addr.size() == 16;
}

}  // namespace

const HardwareAddr& hardwareAddr() {
  static const HardwareAddr addr = hwAddrFunc();
  return addr;
}

namespace {
// Chosen during start-up, so that no later reader waits for it.
[[maybe_unused]] const HardwareAddr& kChosenAtStart = hardwareAddr();
}  // namespace

errors::Result<std::vector<Interface>> Interfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return errors::Errorf("route ip+net: {}", std::strerror(errno));
  std::vector<Interface> out;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // The list has an entry per address, and an entry may have none; only the packet family
    // carries the link-layer address.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    Interface i;
    i.name = a->ifa_name;
    i.link_type = ll->sll_hatype;
    // The C library's packet address holds up to 24 bytes beyond the struct's 8.
    const auto* bytes = reinterpret_cast<const uint8_t*>(ll->sll_addr);
    i.hardware_addr.assign(bytes, bytes + std::min<size_t>(ll->sll_halen, 24));
    out.push_back(std::move(i));
  }
  freeifaddrs(list);
  return out;
}

HardwareAddr hwAddrFrom(const errors::Result<std::vector<Interface>>& interfaces,
                        const std::function<void(uint8_t* out, size_t n)>& random) {
  HardwareAddr addr{};
  if (interfaces.ok()) {
    for (const Interface& i : *interfaces) {
      const std::vector<uint8_t>& hw = i.hardware_addr;
      // An empty address also counts as zero here, since all_of holds for an empty range.
      const bool zero = std::all_of(hw.begin(), hw.end(), [](uint8_t b) { return b == 0; });
      if (hw.size() < addr.size() || zero || IsTunnelAddress(i)) continue;
      std::copy_n(hw.begin(), addr.size(), addr.begin());
      return addr;
    }
  }
  // Nothing has been copied into addr when this is reached, so bytes that random leaves alone are
  // 0.
  random(addr.data(), addr.size());
  return addr;
}

HardwareAddr hwAddrFunc() { return hwAddrFrom(Interfaces(), SecureRandom); }

UUID UUID::FromTicks(uint64_t ticks, uint16_t clock_seq, const HardwareAddr& node) {
  // Drops bits above the 60th, so ticks read back are the value modulo 2^60.
  ticks &= kTickMask;
  std::array<uint8_t, 16> b{};
  const uint32_t low = static_cast<uint32_t>(ticks);
  const uint16_t mid = static_cast<uint16_t>(ticks >> 32);
  const uint16_t high = static_cast<uint16_t>((ticks >> 48) & 0x0FFF) | 0x1000;  // version 1
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(low >> (24 - 8 * i));
  b[4] = static_cast<uint8_t>(mid >> 8);
  b[5] = static_cast<uint8_t>(mid);
  b[6] = static_cast<uint8_t>(high >> 8);
  b[7] = static_cast<uint8_t>(high);
  // Only 14 bits of the sequence fit: 0x3FFF becomes the bytes BF FF, and its top two bits are
  // lost.
  b[8] = static_cast<uint8_t>(((clock_seq >> 8) & 0x3F) | 0x80);  // the RFC 4122 variant
  b[9] = static_cast<uint8_t>(clock_seq);
  std::copy(node.begin(), node.end(), b.begin() + 10);
  return UUID(b);
}

uint64_t UUID::Ticks() const {
  const auto& b = bytes_;
  uint64_t low = 0;
  for (int i = 0; i < 4; ++i) low = (low << 8) | b[i];
  const uint64_t mid = (uint64_t{b[4]} << 8) | b[5];
  const uint64_t high = (uint64_t{b[6] & 0x0Fu} << 8) | b[7];
  return (high << 48) | (mid << 32) | low;
}

uint16_t UUID::ClockSequence() const {
  return static_cast<uint16_t>(((bytes_[8] & 0x3F) << 8) | bytes_[9]);
}

time::Time UUID::Time() const {
  // 60 bits fit a signed 64-bit integer, but the whole count in nanoseconds might not, so seconds
  // and remainder are converted apart.
  const int64_t ticks = static_cast<int64_t>(Ticks());
  return time::Time::FromUnix(timeBase + ticks / kTicksPerSecond, (ticks % kTicksPerSecond) * 100);
}

std::string UUID::String() const {
  std::string out;
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", bytes_[i]);
  }
  return out;
}

UUID TimeUUID() {
  static std::mutex mu;
  static uint64_t last = 0;
  // Drawn once, at the first call, and then kept for the life of the process.
  static uint16_t clock_seq = [] {
    uint8_t b[2] = {0, 0};
    SecureRandom(b, sizeof b);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
  }();
  const time::Time now = time::Now();
  uint64_t ticks =
      static_cast<uint64_t>((now.Unix() - timeBase) * kTicksPerSecond + now.Nanosecond() / 100);
  std::lock_guard lock(mu);
  // Covers a clock that stood still or went back, and a thread that read the time earlier but got
  // the lock later: with last at 100, a reading of 98 yields 101.
  if (ticks <= last) ticks = last + 1;
  last = ticks;
  return UUID::FromTicks(ticks, clock_seq, hardwareAddr());
}

}  // namespace rivezara::uuid
