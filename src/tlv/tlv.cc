/*
 * Reads and writes type-length-value frames piece by piece, in wire order: type, then length, then
 * value. The whole-frame functions only chain the piece functions, and the encoding and decoding
 * ones add a step that turns an object into value bytes or back. Stream failures are wrapped with
 * the name of the piece, while an object's own errors pass through as they are. Nothing is kept
 * between calls, so after a failure the stream stays where it stopped, possibly inside a frame.
 */
#include "tlv/tlv.h"

#include <algorithm>
#include <array>

#include "platform/io/copy.h"

namespace rivezara::tlv {
namespace {

// The first allocation for a value; later ones double up to the announced length.
constexpr size_t kFirstChunk = 64 * 1024;

// The cause goes into the text and is also handed to Wrap, so that Is(io::ErrEOF) still holds for
// the result.
Error Failed(std::string_view what, const Error& cause) {
  return Error::Wrap(fmt::format("{}: {}", what, cause.Text()), cause);
}

}  // namespace

Result<Frame> ReadTLV(io::Reader& r) {
  Frame f;
  RZ_ASSIGN_OR_RETURN(f.type, ReadType(r));
  RZ_ASSIGN_OR_RETURN(f.value, ReadLV(r));
  return f;
}

Result<uint8_t> ReadType(io::Reader& r) {
  char b;
  if (Error err = io::ReadFull(r, std::span<char>(&b, 1))) {
    return Failed("read message type", err);
  }
  return static_cast<uint8_t>(b);
}

Result<std::string> ReadLV(io::Reader& r) {
  std::array<char, 8> raw;
  if (Error err = io::ReadFull(r, raw)) return Failed("read message size", err);
  uint64_t u = 0;
  // Bytes ending in 1, 2 give 1 * 256 + 2 = 258. Without the cast to uint8_t, a byte of 0x80 or
  // more could be sign-extended and overwrite the higher bits.
  for (char c : raw) u = (u << 8) | static_cast<uint8_t>(c);
  const auto size = static_cast<int64_t>(u);
  if (size < 0) return errors::Errorf("negative message size is invalid: {}", size);
  if (size >= MaxMessageSize) {
    return errors::Errorf("max message size of {} exceeded: {}", MaxMessageSize, size);
  }
  const auto want = static_cast<size_t>(size);
  std::string value;
  size_t got = 0;
  while (got < want) {
    // A length of 200000 makes the buffer 65536, 131072, then 200000 bytes long, each step taken
    // only when the previous size is full. The last step is capped at want, so the string ends up
    // exactly that long.
    if (got == value.size()) value.resize(std::min(want, std::max(kFirstChunk, got * 2)));
    auto n = r.Read(std::span<char>(value.data() + got, value.size() - got));
    if (!n.ok()) return Failed("read message value", n.error());
    // A read of zero bytes counts as the end of the stream.
    if (*n == 0) return Failed("read message value", got == 0 ? io::ErrEOF : io::ErrUnexpectedEOF);
    got += *n;
  }
  return value;
}

Error WriteTLV(io::Writer& w, uint8_t type, std::string_view value) {
  RZ_RETURN_IF_ERROR(WriteType(w, type));
  return WriteLV(w, value);
}

Error WriteType(io::Writer& w, uint8_t type) {
  const char b = static_cast<char>(type);
  if (Error err = w.Write(std::string_view(&b, 1))) return Failed("write message type", err);
  return Error();
}

Error WriteLV(io::Writer& w, std::string_view value) {
  std::array<char, 8> raw;
  auto u = static_cast<uint64_t>(value.size());
  // Fills from the last byte back: 258 puts 2 in raw[7] and 1 in raw[6].
  for (int i = 7; i >= 0; --i, u >>= 8) raw[i] = static_cast<char>(u & 0xff);
  if (Error err = w.Write(std::string_view(raw.data(), raw.size()))) {
    return Failed("write message size", err);
  }
  if (Error err = w.Write(value)) return Failed("write message value", err);
  return Error();
}

Error EncodeTLV(io::Writer& w, uint8_t type, const Marshaler& m) {
  RZ_RETURN_IF_ERROR(WriteType(w, type));
  return EncodeLV(w, m);
}

Error EncodeLV(io::Writer& w, const Marshaler& m) {
  // The length precedes the value on the wire, so the object has to be encoded whole first.
  RZ_ASSIGN_OR_RETURN(std::string value, m.MarshalBinary());
  return WriteLV(w, value);
}

Result<uint8_t> DecodeTLV(io::Reader& r, Unmarshaler& u) {
  RZ_ASSIGN_OR_RETURN(uint8_t type, ReadType(r));
  RZ_RETURN_IF_ERROR(DecodeLV(r, u));
  return type;
}

Error DecodeLV(io::Reader& r, Unmarshaler& u) {
  RZ_ASSIGN_OR_RETURN(std::string value, ReadLV(r));
  // The view points into a local string: an object must copy what it keeps.
  return u.UnmarshalBinary(value);
}

}  // namespace rivezara::tlv
