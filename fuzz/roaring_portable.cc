// Arbitrary bytes through every reader of the portable format. The first input byte picks
// the reader (low two bits), how a stream is cut into reads and where a zero-copy buffer
// starts; a bitmap any reader accepts must then behave as a valid set.
#include <cstring>
#include <memory>

#include "fuzz/roaring_check.h"

using namespace rivezara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view in = fuzz::Bytes(data + 1, size - 1);

  roaring::Bitmap b;
  bool ok = false;
  // A zero-copy bitmap views its buffer: the buffer lives as long as the bitmap, and starts
  // at an offset that varies its alignment.
  std::unique_ptr<char[]> buffer;
  switch (mode & 3) {
    case 0: {
      fuzz::PieceReader r(in, mode >> 2);
      ok = !b.ReadFrom(r).err;
      break;
    }
    case 1:
      ok = !b.UnmarshalBinary(in);
      break;
    case 2: {
      const size_t offset = (mode >> 2) & 7;
      buffer = std::make_unique<char[]>(in.size() + offset);
      if (!in.empty()) std::memcpy(buffer.get() + offset, in.data(), in.size());
      ok = !b.FromBuffer(std::string_view(buffer.get() + offset, in.size())).err;
      break;
    }
    case 3:
      ok = !b.FromBase64(in).err;
      break;
  }
  if (!ok) {
    fuzz::Check(b.IsEmpty(), "a refused stream leaves the bitmap empty");
    return 0;
  }
  fuzz::CheckBitmap(b);
  return 0;
}
