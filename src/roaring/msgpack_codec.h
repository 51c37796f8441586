// The MessagePack codecs of the container array, its staging entries and the container
// kinds. Maps and keys, in written order:
//   container array  {"keys": [u16], "needCopyOnWrite": [bool], "copyOnWrite": bool,
//                     "conserz": [{"t": kind code u8, "r": the container's own map}]}
//   array container  {"content": [u16]}
//   bitmap container {"cardinality": int, "bitmap": [u64] (1024 words)}
//   run container    {"iv": [{"start": u16, "last": u16}], "card": int}
// Decoders skip unknown keys whatever their values, accept keys in any order (a repeated
// key's last value stands) and leave missing fields as they were.
#pragma once

#include <string>
#include <string_view>

#include "roaring/kinds.h"
#include "roaring/msgpack.h"
#include "roaring/roaring_array.h"

namespace rivezara::roaring {

void EncodeMsg(msgWriter& w, const roaringArray& ra);
void EncodeMsg(msgWriter& w, const containerSerz& z);
void EncodeMsg(msgWriter& w, const arrayContainer& c);
void EncodeMsg(msgWriter& w, const bitmapContainer& c);
void EncodeMsg(msgWriter& w, const runContainer16& c);
void EncodeMsg(msgWriter& w, const interval16& iv);

errors::Error DecodeMsg(msgReader& r, roaringArray& ra);
errors::Error DecodeMsg(msgReader& r, containerSerz& z);
errors::Error DecodeMsg(msgReader& r, arrayContainer& c);
errors::Error DecodeMsg(msgReader& r, bitmapContainer& c);
errors::Error DecodeMsg(msgReader& r, runContainer16& c);
errors::Error DecodeMsg(msgReader& r, interval16& iv);

int64_t Msgsize(const roaringArray& ra);
int64_t Msgsize(const containerSerz& z);
int64_t Msgsize(const arrayContainer& c);
int64_t Msgsize(const bitmapContainer& c);
int64_t Msgsize(const runContainer16& c);
inline int64_t Msgsize(const interval16&) { return 18; }

// Appends the member's value to out, reserving Msgsize first.
template <class T>
void MarshalMsg(const T& v, std::string& out) {
  out.reserve(out.size() + Msgsize(v));
  msgWriter w(out);
  EncodeMsg(w, v);
}

// Reads one value from the front of data; answers the bytes after it.
template <class T>
errors::Result<std::string_view> UnmarshalMsg(T& v, std::string_view data) {
  msgReader r(data);
  RZ_RETURN_IF_ERROR(DecodeMsg(r, v));
  return r.rest();
}

}  // namespace rivezara::roaring
