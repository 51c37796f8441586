// Type-length-value frames on a byte stream.
//
// A frame is the type byte, the value's length as a signed 64-bit big-endian integer, then
// the value's bytes, with nothing before or after:
//
//   offset 0  size 1       type    message code, unsigned
//   offset 1  size 8       length  number of value bytes, two's complement, big-endian
//   offset 9  size length  value   the message bytes
//
// A frame is written in three writes (type, length, value) and nothing is buffered here.
// Readers refuse negative lengths and lengths of MaxMessageSize or more; writers write any
// length. The package knows nothing of codes or messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace rivezara::tlv {

using errors::Error;
using errors::Result;

// The first length a reader refuses: 2^30.
inline constexpr int64_t MaxMessageSize = int64_t{1} << 30;

// An object that can encode itself.
class Marshaler {
 public:
  virtual ~Marshaler() = default;
  virtual Result<std::string> MarshalBinary() const = 0;
};

// An object that can decode itself.
class Unmarshaler {
 public:
  virtual ~Unmarshaler() = default;
  virtual Error UnmarshalBinary(std::string_view data) = 0;
};

struct Frame {
  uint8_t type = 0;
  std::string value;
};

Result<Frame> ReadTLV(io::Reader& r);
Result<uint8_t> ReadType(io::Reader& r);
// The length, checked against the limits, then exactly that many value bytes. The value
// buffer grows as bytes arrive, so an announced length costs nothing until it is sent.
Result<std::string> ReadLV(io::Reader& r);

Error WriteTLV(io::Writer& w, uint8_t type, std::string_view value);
Error WriteType(io::Writer& w, uint8_t type);
Error WriteLV(io::Writer& w, std::string_view value);

Error EncodeTLV(io::Writer& w, uint8_t type, const Marshaler& m);
Error EncodeLV(io::Writer& w, const Marshaler& m);

// The type read; the unmarshaler's own error is given unchanged.
Result<uint8_t> DecodeTLV(io::Reader& r, Unmarshaler& u);
Error DecodeLV(io::Reader& r, Unmarshaler& u);

}  // namespace rivezara::tlv
