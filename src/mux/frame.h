// The frame header of the multiplexer.
//
// Every frame starts with 12 bytes, multi-byte fields big-endian, no padding:
//
//   offset 0  size 1  version    always 0; any other value ends the session
//   offset 1  size 1  type       data 0, window update 1, ping 2, go-away 3
//   offset 2  size 2  flags      SYN 1, ACK 2, FIN 4, RST 8
//   offset 4  size 4  stream id  0 in pings and go-aways
//   offset 8  size 4  length     data: payload bytes that follow; window update: the
//                                increment; ping: the ping id; go-away: the reason
//
// Only data frames carry a payload.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rivezara::mux {

inline constexpr uint8_t protoVersion = 0;

inline constexpr uint8_t typeData = 0;
inline constexpr uint8_t typeWindowUpdate = 1;
inline constexpr uint8_t typePing = 2;
inline constexpr uint8_t typeGoAway = 3;
inline constexpr uint8_t typeMax = 4;  // first invalid type

inline constexpr uint16_t flagSYN = 1;
inline constexpr uint16_t flagACK = 2;
inline constexpr uint16_t flagFIN = 4;
inline constexpr uint16_t flagRST = 8;

inline constexpr uint32_t goAwayNormal = 0;
inline constexpr uint32_t goAwayProtoErr = 1;
inline constexpr uint32_t goAwayInternalErr = 2;

inline constexpr uint32_t initialStreamWindow = 256 * 1024;

inline constexpr size_t sizeOfVersion = 1;
inline constexpr size_t sizeOfType = 1;
inline constexpr size_t sizeOfFlags = 2;
inline constexpr size_t sizeOfStreamID = 4;
inline constexpr size_t sizeOfLength = 4;
inline constexpr size_t headerSize =
    sizeOfVersion + sizeOfType + sizeOfFlags + sizeOfStreamID + sizeOfLength;

class header {
 public:
  header() { bytes_.fill(0); }
  header(uint8_t msgType, uint16_t flags, uint32_t streamID, uint32_t length) {
    encode(msgType, flags, streamID, length);
  }

  uint8_t Version() const { return bytes_[0]; }
  uint8_t MsgType() const { return bytes_[1]; }
  uint16_t Flags() const { return static_cast<uint16_t>(bytes_[2] << 8 | bytes_[3]); }
  uint32_t StreamID() const { return Get32(4); }
  uint32_t Length() const { return Get32(8); }
  std::string String() const;

  // Fills the header in place; the version is always 0.
  void encode(uint8_t msgType, uint16_t flags, uint32_t streamID, uint32_t length);

  std::array<uint8_t, headerSize>& bytes() { return bytes_; }
  const std::array<uint8_t, headerSize>& bytes() const { return bytes_; }

 private:
  uint32_t Get32(size_t at) const {
    return uint32_t{bytes_[at]} << 24 | uint32_t{bytes_[at + 1]} << 16 |
           uint32_t{bytes_[at + 2]} << 8 | bytes_[at + 3];
  }
  std::array<uint8_t, headerSize> bytes_;
};

// The address of a session or stream end: a network name and a text form.
class Addr {
 public:
  Addr(std::string network, std::string text)
      : network_(std::move(network)), text_(std::move(text)) {}
  const std::string& Network() const { return network_; }
  const std::string& String() const { return text_; }

 private:
  std::string network_;
  std::string text_;
};

// Stands in for a connection that reports no addresses: network "mux", text "mux:<addr>".
Addr muxAddr(const std::string& addr);

}  // namespace rivezara::mux
