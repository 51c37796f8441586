// Arbitrary bytes through the MessagePack reader. With bit 0 of the first input byte clear
// the rest is the framed stream as it travels; with it set, the rest is the MessagePack body
// alone, framed here so that mutations reach the decoder past the chunk checksums.
#include "fuzz/roaring_check.h"
#include "roaring/snappy_framing.h"

using namespace rivezara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string stream(fuzz::Bytes(data + 1, size - 1));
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
