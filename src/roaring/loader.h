// Containers made from stored payloads of the portable format. Each payload is checked in
// one pass before its container exists: array values strictly ascending, a bitmap's set
// bits equal to its count, runs inside the chunk, ascending, disjoint and holding the
// count. The container's record comes from the stream's arena; its elements either view
// the caller's buffer (borrowed) or lie in the arena (placed). Touching runs are joined
// into owned storage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/errors/errors.h"
#include "roaring/container.h"

namespace rivezara::roaring {

class arena;
struct interval16;

enum class payloadHome { borrowed, placed };

// Each sets *out to the container, or returns the payload's fault. The payload pointers
// are aligned for their elements.
errors::Error loadArray(arena* a, const uint16_t* v, int64_t count, payloadHome home,
                        containerPtr* out);
// Placed words are changed in place by later changes of the container.
errors::Error loadBitmap(arena* a, const uint64_t* w, int64_t count, payloadHome home,
                         containerPtr* out);
errors::Error loadRuns(arena* a, const interval16* iv, size_t runs, int64_t count, payloadHome home,
                       containerPtr* out);

// Every run holds a value, so a run count of 0 or above the container's count is corrupt;
// checked before the runs are read or copied.
errors::Error checkRunCount(size_t runs, int64_t count);

// "malformed bitmap: <what>"
errors::Error malformed(std::string_view what);

}  // namespace rivezara::roaring
