// The ascending iterators of the bitmap and the run container, with their state in the
// open: their MessagePack codecs (msgpack_codec.h) write and read it. Whatever state a
// decoder leaves, an iterator reads only inside its container and has nothing next
// without one.
#pragma once

#include <memory>

#include "roaring/bitmap_container.h"
#include "roaring/run_container.h"

namespace rivezara::roaring {

class bitmapContainerShortIterator final : public shortIterable {
 public:
  bitmapContainerShortIterator() = default;
  explicit bitmapContainerShortIterator(std::shared_ptr<const bitmapContainer> c);
  bool hasNext() override;
  uint16_t next() override;

  std::shared_ptr<const bitmapContainer> ptr;
  int64_t i = -1;  // the next value to give; -1 once the last was given
};

class runIterator16 final : public shortIterable {
 public:
  runIterator16() = default;
  explicit runIterator16(std::shared_ptr<const runContainer16> c) : rc(std::move(c)) {}
  bool hasNext() override;
  uint16_t next() override;

  std::shared_ptr<const runContainer16> rc;
  int64_t curIndex = -1;       // the run of the value last given; -1 before the first
  uint16_t curPosInIndex = 0;  // that value's offset in its run
  int64_t curSeq = 0;          // how many values came before it
};

}  // namespace rivezara::roaring
