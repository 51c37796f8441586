// The MessagePack codecs of the container array, its staging entries, the kind code, the
// container kinds, their runs, their ascending iterators and the run builder. Maps and
// keys, in written order:
//   container array  {"keys": [u16], "needCopyOnWrite": [bool], "copyOnWrite": bool,
//                     "conserz": [{"t": kind code, "r": the container's own map}]}
//   kind code        a bare unsigned integer, 0 to 255
//   array container  {"content": [u16]}
//   bitmap container {"cardinality": int, "bitmap": [u64] (1024 words)}
//   run container    {"iv": [run], "card": int}
//   run              {"start": u16, "last": u16}, last not below start
//   bitmap iterator  {"ptr": bitmap container or nil, "i": int}
//   run iterator     {"rc": run container or nil, "curIndex": int, "curPosInIndex": u16,
//                     "curSeq": int}
//   run builder      {"runstart": u16, "runlen": u16, "actuallyAdded": u16,
//                     "m": [run], "rc": run container or nil}
// Decoders skip unknown keys whatever their values, read each key by name in any order (a
// repeated key's last value stands) and leave missing fields as they were. A run's "last"
// sets its length against the start that the whole map leaves (the start held when the
// map has none); a last below that start is refused. A nested container is
// decoded into a copy of the one held (or a new one), never into a container that a
// bitmap may share. EncodeMsg answers the writer's first failure (over a stream): the
// encoding stops there.
#pragma once

#include <string>
#include <string_view>

#include "roaring/iterators.h"
#include "roaring/kinds.h"
#include "roaring/msgpack.h"
#include "roaring/roaring_array.h"

namespace rivezara::roaring {

errors::Error EncodeMsg(msgWriter& w, const roaringArray& ra);
errors::Error EncodeMsg(msgWriter& w, const containerSerz& z);
errors::Error EncodeMsg(msgWriter& w, contype t);
errors::Error EncodeMsg(msgWriter& w, const arrayContainer& c);
errors::Error EncodeMsg(msgWriter& w, const bitmapContainer& c);
errors::Error EncodeMsg(msgWriter& w, const runContainer16& c);
errors::Error EncodeMsg(msgWriter& w, const interval16& iv);
errors::Error EncodeMsg(msgWriter& w, const bitmapContainerShortIterator& it);
errors::Error EncodeMsg(msgWriter& w, const runIterator16& it);
errors::Error EncodeMsg(msgWriter& w, const addHelper16& h);

errors::Error DecodeMsg(msgReader& r, roaringArray& ra);
errors::Error DecodeMsg(msgReader& r, containerSerz& z);
errors::Error DecodeMsg(msgReader& r, contype& t);
errors::Error DecodeMsg(msgReader& r, arrayContainer& c);
errors::Error DecodeMsg(msgReader& r, bitmapContainer& c);
errors::Error DecodeMsg(msgReader& r, runContainer16& c);
errors::Error DecodeMsg(msgReader& r, interval16& iv);
errors::Error DecodeMsg(msgReader& r, bitmapContainerShortIterator& it);
errors::Error DecodeMsg(msgReader& r, runIterator16& it);
errors::Error DecodeMsg(msgReader& r, addHelper16& h);

// Upper bounds of the encoded sizes.
int64_t Msgsize(const roaringArray& ra);
int64_t Msgsize(const containerSerz& z);
inline int64_t Msgsize(contype) { return 2; }
int64_t Msgsize(const arrayContainer& c);
int64_t Msgsize(const bitmapContainer& c);
int64_t Msgsize(const runContainer16& c);
inline int64_t Msgsize(const interval16&) { return 18; }
int64_t Msgsize(const bitmapContainerShortIterator& it);
int64_t Msgsize(const runIterator16& it);
int64_t Msgsize(const addHelper16& h);

// Appends the member's value to out, reserving Msgsize first.
template <class T>
void MarshalMsg(const T& v, std::string& out) {
  out.reserve(out.size() + Msgsize(v));
  msgWriter w(out);
  (void)EncodeMsg(w, v);  // bytes in memory: no failure
}

// Reads one value from the front of data; answers the bytes after it.
template <class T>
errors::Result<std::string_view> UnmarshalMsg(T& v, std::string_view data) {
  msgReader r(data);
  RZ_RETURN_IF_ERROR(DecodeMsg(r, v));
  return r.rest();
}

}  // namespace rivezara::roaring
