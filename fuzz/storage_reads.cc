// Arbitrary bytes as a storage read message; the first input byte picks the type.
#include "fuzz/protowire_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rivezara::fuzz::PickAndRoundTrip(rivezara::fuzz::StorageMessages(), data, size);
  return 0;
}
