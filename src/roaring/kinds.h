// All three container kinds, and the dispatch on an operand's kind.
#pragma once

#include "roaring/array_container.h"
#include "roaring/bitmap_container.h"
#include "roaring/run_container.h"

namespace rivezara::roaring {

template <class FA, class FB, class FR>
decltype(auto) visit(const container& o, FA&& onArray, FB&& onBitmap, FR&& onRun) {
  switch (o.containerType()) {
    case arrayContype:
      return onArray(static_cast<const arrayContainer&>(o));
    case bitmapContype:
      return onBitmap(static_cast<const bitmapContainer&>(o));
    case run16Contype:
      return onRun(static_cast<const runContainer16&>(o));
    default:
      fatal("unsupported container type");
  }
}

}  // namespace rivezara::roaring
