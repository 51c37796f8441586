/*
 * Encodes and decodes protobuf records over memory that the caller owns. The writer reserves space
 * before storing bytes and stops the process if the buffer is too small, since sizes are the
 * caller's duty. The reader instead returns errors, because its input may be malformed or cut
 * short. It remembers where the last key began, so an unwanted field can be measured again from
 * its key and stepped over.
 */
#include "storage/reads/datatypes/protowire/wire.h"

#include <cstring>
#include <limits>

#include "platform/io/io.h"

namespace rivezara::storage::reads::datatypes::protowire {

const Error ErrTooDeep = Error::New("proto: message nesting exceeds 100 levels");

namespace {

constexpr uint64_t kMaxLength = std::numeric_limits<int64_t>::max();

// Reads a varint at *pos under the decoders' rule: before each byte, ten bytes already taken
// is an overflow and the end of the input is an unexpected end; bits past 64 are dropped.
Result<uint64_t> ReadVarint(std::string_view data, size_t* pos, const FileErrors& errs) {
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    // Shifts 0 to 63 allow ten bytes. This test comes before the end check, so ten continuation
    // bytes at the very end of the input count as an overflow, not an unexpected end.
    if (shift >= 64) return errs.int_overflow;
    if (*pos >= data.size()) return io::ErrUnexpectedEOF;
    const auto b = static_cast<uint8_t>(data[(*pos)++]);
    // Low groups come first: AC 02 gives 0x2C + (2 << 7) = 44 + 256 = 300. In the tenth byte only
    // the lowest bit still fits.
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return v;
  }
}

// Adds a non-negative length to a position; an end past the signed 64-bit range is a bad
// length, as a negative length is.
Result<size_t> Advance(size_t pos, uint64_t length, const FileErrors& errs) {
  // Comparing with the room left, not with the sum, keeps the addition from wrapping.
  if (length > kMaxLength || length > kMaxLength - pos) return errs.invalid_length;
  return pos + length;
}

}  // namespace

size_t VarintSize(uint64_t v) {
  size_t n = 1;
  // Zero still takes one byte; 300 goes through the loop once and takes two.
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

char* Writer::Need(size_t n) {
  // pos_ never passes the buffer's size, so the subtraction cannot wrap, whereas pos_ + n could.
  if (n > buf_.size() - pos_) {
    errors::Panic(fmt::format("proto: encoding needs {} bytes at offset {} of a {}-byte buffer", n,
                              pos_, buf_.size()));
  }
  char* p = buf_.data() + pos_;
  pos_ += n;
  return p;
}

void Writer::Varint(uint64_t v) {
  // The whole varint is reserved at once, so a buffer that is too short stops the process before
  // its first byte is stored.
  char* p = Need(VarintSize(v));
  while (v >= 0x80) {
    *p++ = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *p = static_cast<char>(v);
}

void Writer::Fixed32(uint32_t v) {
  char* p = Need(4);
  // Shifting gives little-endian output whatever the host's byte order.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

void Writer::Fixed64(uint64_t v) {
  char* p = Need(8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

void Writer::Raw(std::string_view bytes) {
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (bytes.empty()) return;
  std::memcpy(Need(bytes.size()), bytes.data(), bytes.size());
}

Result<Key> Reader::RawKey() {
  // Saved before the key is read, because SkipField starts again from here.
  key_start_ = pos_;
  RZ_ASSIGN_OR_RETURN(const uint64_t wire, Varint());
  // Key 0x0A gives field 1 and wire type 2. The field number keeps 32 bits and is read as signed,
  // so an oversized key can turn out negative, which NextKey rejects.
  return Key{static_cast<int32_t>(static_cast<uint32_t>(wire >> 3)), static_cast<int>(wire & 7),
             wire};
}

Result<Key> Reader::NextKey(std::string_view message) {
  RZ_ASSIGN_OR_RETURN(const Key key, RawKey());
  // Tested before the field number, so a key of 4 is reported as an end group and not as illegal
  // tag 0.
  if (key.wire_type == kEndGroup) {
    return errors::Errorf("proto: {}: wiretype end group for non-group", message);
  }
  if (key.field <= 0) {
    return errors::Errorf("proto: {}: illegal tag {} (wire type {})", message, key.field,
                          key.wire_type);
  }
  return key;
}

Error Reader::SkipField() {
  // The length is counted from the key, not from pos_, so skipping works even if part of the
  // payload was already read.
  RZ_ASSIGN_OR_RETURN(const size_t length, SkipLength(data_.substr(key_start_), errs_));
  RZ_ASSIGN_OR_RETURN(const size_t end, Advance(key_start_, length, errs_));
  // SkipLength may report an end beyond the input; pos_ moves only once the end is known to lie
  // inside.
  if (end > data_.size()) return io::ErrUnexpectedEOF;
  pos_ = end;
  return {};
}

Result<uint64_t> Reader::Varint() { return ReadVarint(data_, &pos_, errs_); }

Result<int32_t> Reader::Int32() {
  RZ_ASSIGN_OR_RETURN(const uint64_t v, Varint());
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

Error Reader::Need(size_t n) const {
  return n > data_.size() - pos_ ? io::ErrUnexpectedEOF : Error();
}

Result<uint32_t> Reader::Fixed32() {
  RZ_RETURN_IF_ERROR(Need(4));
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
  pos_ += 4;
  return v;
}

Result<uint64_t> Reader::Fixed64() {
  RZ_RETURN_IF_ERROR(Need(8));
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v |= static_cast<uint64_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
  pos_ += 8;
  return v;
}

Result<std::string_view> Reader::Bytes() {
  RZ_ASSIGN_OR_RETURN(const uint64_t length, Varint());
  RZ_ASSIGN_OR_RETURN(const size_t end, Advance(pos_, length, errs_));
  // pos_ already stands after the length here, but not past the input, so the next read stays in
  // bounds.
  if (end > data_.size()) return io::ErrUnexpectedEOF;
  const std::string_view payload = data_.substr(pos_, end - pos_);
  pos_ = end;
  return payload;
}

Result<size_t> SkipLength(std::string_view data, const FileErrors& errs) {
  size_t pos = 0;
  // Open groups; an end-group key closes the innermost one whatever its field number.
  uint64_t depth = 0;
  // A field outside any group ends after one pass. For the group 0B 08 01 0C, depth goes to 1,
  // stays there for the varint field and returns to 0 at the last key, giving 4.
  while (pos < data.size()) {
    RZ_ASSIGN_OR_RETURN(const uint64_t wire, ReadVarint(data, &pos, errs));
    switch (const int wire_type = static_cast<int>(wire & 7)) {
      case kVarint: {
        RZ_ASSIGN_OR_RETURN(const uint64_t ignored, ReadVarint(data, &pos, errs));
        static_cast<void>(ignored);
        break;
      }
      case kFixed64:
        // May step past the data. Outside a group that position is returned; inside one the loop
        // ends with an unexpected end.
        pos += 8;
        break;
      case kBytes: {
        RZ_ASSIGN_OR_RETURN(const uint64_t length, ReadVarint(data, &pos, errs));
        RZ_ASSIGN_OR_RETURN(pos, Advance(pos, length, errs));
        break;
      }
      case kStartGroup:
        ++depth;
        break;
      case kEndGroup:
        // An end-group key with no open group leaves depth at 0 and counts as a field of its own.
        if (depth > 0) --depth;
        break;
      case kFixed32:
        pos += 4;
        break;
      default:
        return errors::Errorf("proto: illegal wireType {}", wire_type);
    }
    if (depth == 0) return pos;
  }
  return io::ErrUnexpectedEOF;
}

Error ExpectWireType(const Key& key, int want, std::string_view field) {
  if (key.wire_type == want) return {};
  return errors::Errorf("proto: wrong wireType = {} for field {}", key.wire_type, field);
}

}  // namespace rivezara::storage::reads::datatypes::protowire
