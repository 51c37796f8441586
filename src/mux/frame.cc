#include "mux/frame.h"

#include <fmt/format.h>

namespace rivezara::mux {

std::string header::String() const {
  return fmt::format("Vsn:{} Type:{} Flags:{} StreamID:{} Length:{}", Version(), MsgType(), Flags(),
                     StreamID(), Length());
}

void header::encode(uint8_t msgType, uint16_t flags, uint32_t streamID, uint32_t length) {
  bytes_[0] = protoVersion;
  bytes_[1] = msgType;
  bytes_[2] = static_cast<uint8_t>(flags >> 8);
  bytes_[3] = static_cast<uint8_t>(flags);
  for (int i = 0; i < 4; ++i) {
    // The shifts run 24, 16, 8, 0, so stream id 0x01020304 lands as 1, 2, 3, 4 in bytes 4 to 7.
    bytes_[4 + i] = static_cast<uint8_t>(streamID >> (24 - 8 * i));
    bytes_[8 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  }
}

Addr muxAddr(const std::string& addr) { return Addr("mux", "mux:" + addr); }

}  // namespace rivezara::mux
