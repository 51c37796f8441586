// Arbitrary bytes as a trace message; the first input byte picks the type.
#include "fuzz/protowire_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rivezara::fuzz::PickAndRoundTrip(rivezara::fuzz::TraceMessages(), data, size);
  return 0;
}
