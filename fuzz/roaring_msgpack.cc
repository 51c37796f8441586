// Arbitrary bytes through the MessagePack readers. The first input byte picks the reader:
// - bit 7 clear: the bitmap's form. With bit 0 clear the rest is the framed stream as it
//   travels; with it set, the rest is the MessagePack body alone, framed here so that
//   mutations reach the decoder past the chunk checksums. Bits 1 to 6 shape the reads.
// - bit 7 set: one value of the codec family member that bits 0 to 3 pick, read from bytes
//   and from a stream in pieces shaped by bits 4 to 6. Both reads must agree, and what they
//   read must encode within its size bound and read back to the same bytes. A map whose
//   keys are distinct must read the same with its entries in reverse order.
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "fuzz/roaring_check.h"
#include "roaring/msgpack_codec.h"
#include "roaring/snappy_framing.h"

using namespace rivezara;

namespace {

// Drives a decoded iterator: it must stay inside its container whatever its state. A
// bitmap iterator moves strictly upwards, so it ends within 65,536 steps.
void Walk(roaring::bitmapContainerShortIterator& it) {
  int steps = 0;
  while (it.hasNext()) {
    it.next();
    fuzz::Check(++steps <= 65536, "bitmap iterator ends");
  }
}
void Walk(roaring::runIterator16& it) {
  for (int steps = 0; steps < 70000 && it.hasNext(); ++steps) it.next();
}
template <class T>
void Walk(T&) {}

template <class T>
std::string Marshal(const T& v) {
  std::string out;
  roaring::MarshalMsg(v, out);
  return out;
}

// The map at the front of in with its entries reversed; nothing when in holds no whole
// map, or one that names a key twice (the last value of a key stands, so order counts).
std::optional<std::string> Reversed(std::string_view in) {
  roaring::msgReader r(in);
  auto n = r.mapHeader();
  if (!n.ok()) return std::nullopt;
  std::vector<std::string> entries;
  std::set<std::string, std::less<>> names;
  for (uint32_t i = 0; i < *n; ++i) {
    std::string key, value;
    if (r.appendValue(key) || r.appendValue(value)) return std::nullopt;
    auto name = roaring::msgReader(key).key();
    if (!name.ok() || !names.emplace(*name).second) return std::nullopt;
    entries.push_back(key + value);
  }
  std::string out;
  roaring::msgWriter w(out);
  w.mapHeader(*n);
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) w.raw(*e);
  return out;
}

template <class T>
void CheckMember(std::string_view in, uint8_t pattern) {
  T fromBytes{};
  const bool ok = roaring::UnmarshalMsg(fromBytes, in).ok();
  T fromStream{};
  fuzz::PieceReader pieces(in, pattern);
  roaring::msgReader stream(pieces);
  fuzz::Check(ok == !roaring::DecodeMsg(stream, fromStream), "bytes and stream readers agree");
  const std::optional<std::string> reversed = Reversed(in);
  T fromReversed{};
  if (reversed) {
    fuzz::Check(ok == roaring::UnmarshalMsg(fromReversed, *reversed).ok(),
                "keys in reverse order read alike");
  }
  if (!ok) return;
  const std::string bytes = Marshal(fromBytes);
  if (reversed) fuzz::Check(Marshal(fromReversed) == bytes, "keys in reverse order read the same");
  fuzz::Check(static_cast<int64_t>(bytes.size()) <= roaring::Msgsize(fromBytes),
              "Msgsize bounds the encoding");
  fuzz::Check(Marshal(fromStream) == bytes, "both readers read the same value");
  T back{};
  fuzz::Check(roaring::UnmarshalMsg(back, bytes).ok() && Marshal(back) == bytes,
              "the encoding reads back to the same bytes");
  Walk(back);
}

const std::vector<std::function<void(std::string_view, uint8_t)>> kMembers = {
    CheckMember<roaring::contype>,        CheckMember<roaring::bitmapContainerShortIterator>,
    CheckMember<roaring::runIterator16>,  CheckMember<roaring::addHelper16>,
    CheckMember<roaring::arrayContainer>, CheckMember<roaring::bitmapContainer>,
    CheckMember<roaring::runContainer16>, CheckMember<roaring::interval16>,
    CheckMember<roaring::containerSerz>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string stream(fuzz::Bytes(data + 1, size - 1));
  if (mode & 0x80) {
    if ((mode & 0x0f) < kMembers.size()) kMembers[mode & 0x0f](stream, (mode >> 4) & 7);
    return 0;
  }
  if (mode & 1) {
    io::StringWriter framed;
    roaring::framedWriter w(framed);
    fuzz::Check(!w.Write(stream), "framing written");
    stream = framed.str();
  }
  fuzz::PieceReader r(stream, mode >> 1);
  roaring::Bitmap b;
  if (b.ReadFromMsgpack(r).err) return 0;
  fuzz::CheckBitmap(b);
  return 0;
}
