// Protocol-buffer wire format shared by the hand-written message codecs: varints, one-byte
// keys, fixed-width and length-delimited records, and the field skipper.
//
// A record is a key (varint of field number × 8 + wire type) and the payload of its wire
// type: 0 a varint, 1 eight bytes little-endian, 2 a varint length and that many bytes,
// 5 four bytes little-endian; 3 and 4 open and close a group and are only ever skipped.
// Every field number the codecs write is below 16, so keys are written as one constant byte.
// Each schema file owns its pair of error values (FileErrors) so that callers can tell them
// apart by identity; the texts are the same for every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/errors/result.h"

namespace rivezara::storage::reads::datatypes::protowire {

using errors::Error;
using errors::Result;

inline constexpr std::string_view kInvalidLengthText =
    "proto: negative length found during unmarshaling";
inline constexpr std::string_view kIntOverflowText = "proto: integer overflow";

// The error values of one schema file.
struct FileErrors {
  const Error& invalid_length;  // kInvalidLengthText
  const Error& int_overflow;    // kIntOverflowText
};

// Deepest nesting of recursive messages a decoder follows before giving up with ErrTooDeep.
inline constexpr int kMaxDepth = 100;
// "proto: message nesting exceeds 100 levels".
extern const Error ErrTooDeep;

enum WireType : int {
  kVarint = 0,
  kFixed64 = 1,
  kBytes = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

// Bytes of the varint of v, 1 to 10.
size_t VarintSize(uint64_t v);
// Bytes of a length-delimited record with a one-byte key and a payload of n bytes.
inline size_t BytesRecordSize(size_t n) { return 1 + VarintSize(n) + n; }
// A signed 32-bit value (enum, int32) goes on the wire widened with its sign.
inline uint64_t Widen(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

// Writes records into a caller's buffer; a write past its end is a caller's error that
// stops the process before anything is written beyond the buffer.
class Writer {
 public:
  explicit Writer(std::span<char> buf) : buf_(buf) {}

  void Key(uint8_t key) { *Need(1) = static_cast<char>(key); }
  void Varint(uint64_t v);
  void Fixed32(uint32_t v);
  void Fixed64(uint64_t v);
  void Raw(std::string_view bytes);
  // key, length, bytes.
  void Bytes(uint8_t key, std::string_view bytes) {
    Key(key);
    Varint(bytes.size());
    Raw(bytes);
  }

  size_t written() const { return pos_; }

 private:
  char* Need(size_t n);

  std::span<char> buf_;
  size_t pos_ = 0;
};

struct Key {
  int32_t field;
  int wire_type;
  uint64_t raw = 0;  // the whole key as read
};

// Reads records from an input it does not own; every failure is a value.
class Reader {
 public:
  Reader(std::string_view data, const FileErrors& errs) : data_(data), errs_(errs) {}

  bool done() const { return pos_ >= data_.size(); }
  // Bytes of the input consumed so far.
  size_t pos() const { return pos_; }

  // The next key of message `message` (its simple schema name, for the error texts):
  // rejects end-group keys and field numbers of 0 or below.
  Result<Key> NextKey(std::string_view message);
  // The next key, unchecked.
  Result<Key> RawKey();
  // Skips the field whose key NextKey or RawKey just read.
  Error SkipField();

  Result<uint64_t> Varint();
  // The low 32 bits of a varint, read as signed (enums, int32).
  Result<int32_t> Int32();
  Result<uint32_t> Fixed32();
  Result<uint64_t> Fixed64();
  // The payload of a length-delimited record; it refers to the input.
  Result<std::string_view> Bytes();

  const FileErrors& errs() const { return errs_; }

 private:
  Error Need(size_t n) const;

  std::string_view data_;
  const FileErrors& errs_;
  size_t pos_ = 0;
  size_t key_start_ = 0;
};

// Length of the whole field that begins with a key at the start of `data`, key included;
// groups are followed without recursion. The end may lie beyond `data`: the caller checks.
Result<size_t> SkipLength(std::string_view data, const FileErrors& errs);

// "proto: wrong wireType = %d for field <field>" unless the key has wire type `want`.
Error ExpectWireType(const Key& key, int want, std::string_view field);

// Decodes a message's records: `field(reader, key)` decodes one record of a known field and
// skips others (Reader::SkipField).
template <class F>
Error DecodeRecords(std::string_view data, const FileErrors& errs, std::string_view message,
                    F&& field) {
  Reader r(data, errs);
  while (!r.done()) {
    RZ_ASSIGN_OR_RETURN(const Key key, r.NextKey(message));
    RZ_RETURN_IF_ERROR(field(r, key));
  }
  return {};
}

// Scalar fields are set to 0 before their varint is read, so that a failed read leaves 0.
template <class T>
Error ReadInt32(Reader& r, T& field) {
  field = T(0);
  RZ_ASSIGN_OR_RETURN(const int32_t v, r.Int32());
  field = static_cast<T>(v);
  return {};
}
template <class T>
Error ReadInt64(Reader& r, T& field) {
  field = T(0);
  RZ_ASSIGN_OR_RETURN(const uint64_t v, r.Varint());
  field = static_cast<T>(v);
  return {};
}

}  // namespace rivezara::storage::reads::datatypes::protowire
