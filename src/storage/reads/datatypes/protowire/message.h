// The operations every hand-written message shares, built on the three that each message
// writes itself: `Size()`, `EncodeTo(Writer&)` (void, or Error where encoding can fail) and
// `Unmarshal(std::string_view)`. A message type M also names its schema:
//   static constexpr std::string_view kFullName;  // "dovivevedu.platform.storage.Tag"
//   static constexpr std::string_view kFile;      // "storage_common.proto"
//   static constexpr int kPath[];                 // index path of the type in its file
#pragma once

#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/errors/result.h"
#include "storage/reads/datatypes/protowire/registry.h"
#include "storage/reads/datatypes/protowire/runtime.h"
#include "storage/reads/datatypes/protowire/wire.h"

namespace rivezara::storage::reads::datatypes::protowire {

// A schema file's compressed descriptor and a type's index path in it.
struct DescriptorRef {
  std::string_view compressed;
  std::vector<int> path;
};

template <class M>
class Message {
 public:
  // Writes the encoding from the first byte of `buf`, which must hold Size() bytes.
  Result<size_t> MarshalTo(std::span<char> buf) const {
    Writer w(buf);
    if constexpr (std::is_same_v<decltype(self().EncodeTo(w)), Error>) {
      RZ_RETURN_IF_ERROR(self().EncodeTo(w));
    } else {
      self().EncodeTo(w);
    }
    return w.written();
  }

  Result<std::string> Marshal() const {
    std::string out(self().Size(), '\0');
    RZ_ASSIGN_OR_RETURN(const size_t n, MarshalTo(out));
    out.resize(n);
    return out;
  }

  void Reset() { static_cast<M&>(*this) = M(); }

  std::string String() const {
    auto bytes = Marshal();
    return bytes.ok() ? CompactText(M::kFullName, *bytes) : bytes.error().Text();
  }

  void ProtoMessage() const {}

  DescriptorRef Descriptor() const {
    return {RegisteredFile(M::kFile), std::vector<int>(std::begin(M::kPath), std::end(M::kPath))};
  }

 private:
  const M& self() const { return static_cast<const M&>(*this); }
};

// The runtime hooks of the storage read messages.
template <class M>
class RuntimeHooks {
 public:
  Error XXX_Unmarshal(std::string_view data) { return self().Unmarshal(data); }
  size_t XXX_Size() const { return cself().Size(); }

  // Deterministic: the runtime's generic encoding, appended to `b`. Otherwise the message's
  // own encoding over the whole capacity of `b`, which must be at least Size().
  Result<std::string> XXX_Marshal(std::string b, bool deterministic) const {
    if (deterministic) {
      RZ_ASSIGN_OR_RETURN(const std::string mine, cself().Marshal());
      RZ_ASSIGN_OR_RETURN(const std::string generic, DeterministicEncode(M::kFullName, mine));
      return b + generic;
    }
    b.resize(b.capacity());
    RZ_ASSIGN_OR_RETURN(const size_t n, cself().MarshalTo(b));
    b.resize(n);
    return b;
  }

  // The runtime's generic merge of `src` into this message.
  void XXX_Merge(const M& src) {
    auto merged = Merge(M::kFullName, *cself().Marshal(), *src.Marshal());
    if (!merged.ok()) errors::Panic("proto: merge of " + merged.error().Text());
    self().Reset();
    if (Error err = self().Unmarshal(*merged)) errors::Panic("proto: merge: " + err.Text());
  }

  // The messages keep no unknown fields.
  void XXX_DiscardUnknown() {}

 private:
  M& self() { return static_cast<M&>(*this); }
  const M& cself() const { return static_cast<const M&>(*this); }
};

// A singular or repeated message record: key, the message's size, its encoding.
template <class M>
void WriteMessage(Writer& w, uint8_t key, const M& m) {
  w.Key(key);
  w.Varint(m.Size());
  m.EncodeTo(w);
}
template <class M>
size_t MessageRecordSize(const M& m) {
  return BytesRecordSize(m.Size());
}

// Fields outside one-of groups are written only when not zero or empty.
inline void WriteVarintField(Writer& w, uint8_t key, uint64_t v) {
  if (v == 0) return;
  w.Key(key);
  w.Varint(v);
}
inline size_t VarintFieldSize(uint64_t v) { return v == 0 ? 0 : 1 + VarintSize(v); }
inline void WriteBytesField(Writer& w, uint8_t key, std::string_view s) {
  if (!s.empty()) w.Bytes(key, s);
}
inline size_t BytesFieldSize(std::string_view s) {
  return s.empty() ? 0 : BytesRecordSize(s.size());
}
// Repeated texts and byte strings: one record per element, empty ones too.
inline void WriteRepeatedBytes(Writer& w, uint8_t key, const std::vector<std::string>& v) {
  for (const std::string& s : v) w.Bytes(key, s);
}
inline size_t RepeatedBytesSize(const std::vector<std::string>& v) {
  size_t n = 0;
  for (const std::string& s : v) n += BytesRecordSize(s.size());
  return n;
}

// Decoding of the common field kinds: each checks the key's wire type against the field's
// and names the field in the error.

// A message held by reference: created empty when null, then merged into.
template <class M>
Error DecodeMessageRef(Reader& r, const Key& key, std::string_view field, std::unique_ptr<M>& m) {
  RZ_RETURN_IF_ERROR(ExpectWireType(key, kBytes, field));
  RZ_ASSIGN_OR_RETURN(const std::string_view payload, r.Bytes());
  if (!m) m = std::make_unique<M>();
  return m->Unmarshal(payload);
}
// An embedded message, merged into in place.
template <class M>
Error DecodeEmbedded(Reader& r, const Key& key, std::string_view field, M& m) {
  RZ_RETURN_IF_ERROR(ExpectWireType(key, kBytes, field));
  RZ_ASSIGN_OR_RETURN(const std::string_view payload, r.Bytes());
  return m.Unmarshal(payload);
}
// An element of a repeated message field: appended empty, then decoded.
template <class M>
Error DecodeAppend(Reader& r, const Key& key, std::string_view field, std::vector<M>& v) {
  RZ_RETURN_IF_ERROR(ExpectWireType(key, kBytes, field));
  RZ_ASSIGN_OR_RETURN(const std::string_view payload, r.Bytes());
  return v.emplace_back().Unmarshal(payload);
}
inline Error DecodeBytes(Reader& r, const Key& key, std::string_view field, std::string& s) {
  RZ_RETURN_IF_ERROR(ExpectWireType(key, kBytes, field));
  RZ_ASSIGN_OR_RETURN(const std::string_view payload, r.Bytes());
  s.assign(payload);
  return {};
}
inline Error DecodeAppendBytes(Reader& r, const Key& key, std::string_view field,
                               std::vector<std::string>& v) {
  RZ_RETURN_IF_ERROR(ExpectWireType(key, kBytes, field));
  RZ_ASSIGN_OR_RETURN(const std::string_view payload, r.Bytes());
  v.emplace_back(payload);
  return {};
}
template <class T>
Error DecodeInt32(Reader& r, const Key& key, std::string_view field, T& v) {
  RZ_RETURN_IF_ERROR(ExpectWireType(key, kVarint, field));
  return ReadInt32(r, v);
}
template <class T>
Error DecodeInt64(Reader& r, const Key& key, std::string_view field, T& v) {
  RZ_RETURN_IF_ERROR(ExpectWireType(key, kVarint, field));
  return ReadInt64(r, v);
}

// Size and encoding of a one-of group held as a variant of records led by std::monostate.
template <class V>
size_t OneofSize(const V& v) {
  return std::visit(
      [](const auto& record) -> size_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(record)>, std::monostate>) {
          return 0;
        } else {
          return record.Size();
        }
      },
      v);
}
template <class V>
void OneofEncode(const V& v, Writer& w) {
  std::visit(
      [&w](const auto& record) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(record)>, std::monostate>) {
          record.EncodeTo(w);
        }
      },
      v);
}

}  // namespace rivezara::storage::reads::datatypes::protowire
