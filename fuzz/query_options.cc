// Iterator options decoded from a peer's arbitrary bytes: a decoded record encodes to bytes
// that decode again and encode the same, and a refusal leaves the record as it was.
#include "fuzz/fuzz.h"
#include "query/iterator_options.h"

using namespace rivezara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  query::IteratorOptions o;
  o.start_time = 42;
  if (errors::Error err = o.UnmarshalBinary(fuzz::Bytes(data, size))) {
    fuzz::Check(!err.Text().empty(), "a failure has a text");
    fuzz::Check(o.start_time == 42 && o.expr == nullptr, "a failure leaves the record");
    return 0;
  }
  auto bytes = o.MarshalBinary();
  fuzz::Check(bytes.ok(), "a decoded record encodes");
  query::IteratorOptions again;
  fuzz::Check(again.UnmarshalBinary(*bytes).ok(), "encoded bytes decode");
  auto second = again.MarshalBinary();
  fuzz::Check(second.ok() && *second == *bytes, "a decoded record encodes the same");
  for (const auto& s : again.sources) fuzz::Check(s != nullptr, "no empty source");
  return 0;
}
