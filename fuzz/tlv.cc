// Frames read from an arbitrary stream: each frame read must be exactly the bytes it came
// from, and an announced length must cost nothing until its bytes arrive.
#include "tlv/tlv.h"

#include "fuzz/fuzz.h"
#include "platform/io/adapters.h"

using namespace rivezara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view stream = fuzz::Bytes(data + 1, size - 1);
  fuzz::PieceReader in(stream, data[0]);
  io::StringWriter again;
  for (;;) {
    auto frame = tlv::ReadTLV(in);
    if (!frame.ok()) break;
    fuzz::Check(!tlv::WriteTLV(again, frame->type, frame->value), "frame written back");
  }
  fuzz::Check(stream.substr(0, again.str().size()) == again.str(),
              "frames read are the bytes of the stream");
  return 0;
}
