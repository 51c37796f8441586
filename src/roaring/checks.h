// Branch-free checks of stored payloads, so that many elements are checked per
// instruction, in the widest vector instructions the processor has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rivezara::roaring {

struct payloadChecks {
  const char* name;
  // True when the n values are strictly ascending.
  bool (*ascending)(const uint16_t* v, size_t n);
  // The set bits of a bitmap container's 1024 words.
  uint64_t (*bits)(const uint64_t* w);
};

// Every variant this processor runs, the fastest first.
std::span<const payloadChecks> availableChecks();
const payloadChecks& bestChecks();

}  // namespace rivezara::roaring
