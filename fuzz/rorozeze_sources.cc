// FROM lists decoded from a peer's arbitrary bytes: a decoded list encodes to bytes that
// decode to the same list, and a refusal leaves no entries.
#include "fuzz/fuzz.h"
#include "rorozeze/source_codec.h"

using namespace rivezara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rorozeze::Sources sources;
  if (errors::Error err = rorozeze::UnmarshalBinary(fuzz::Bytes(data, size), sources)) {
    fuzz::Check(!err.Text().empty(), "a failure has a text");
    fuzz::Check(sources.empty(), "a failure leaves no entries");
    return 0;
  }
  for (const auto& s : sources) fuzz::Check(s != nullptr, "no empty entry");
  const std::string text = sources.String();
  auto bytes = rorozeze::MarshalBinary(sources);
  fuzz::Check(bytes.ok(), "a decoded list encodes");
  rorozeze::Sources again;
  fuzz::Check(rorozeze::UnmarshalBinary(*bytes, again).ok(), "encoded bytes decode");
  fuzz::Check(again.String() == text, "the list reads back the same");
  auto second = rorozeze::MarshalBinary(again);
  fuzz::Check(second.ok() && *second == *bytes, "a decoded list encodes the same");
  return 0;
}
