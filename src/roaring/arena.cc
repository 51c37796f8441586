#include "roaring/arena.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/errors/errors.h"

namespace rivezara::roaring {

namespace {

// Blocks double from 64 KiB while the expected total lasts, so a stream whose header
// promises much but whose payloads never arrive makes the arena allocate at most about
// twice what it received. Past the estimate, blocks double from 256 bytes up to 64 KiB,
// which keeps small bitmaps small.
constexpr size_t bigBlock = size_t{64} << 10;
constexpr size_t smallBlock = 256;

}  // namespace

// A block's bytes follow its header.
struct alignas(std::max_align_t) arena::block {
  block* next;
  size_t size;
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

arena* arena::create(size_t records, size_t payloads) {
  auto* a = new arena;
  a->records_.expect(records);
  a->payloads_.expect(payloads);
  return a;
}

char* arena::lane::grow(size_t bytes) {
  size_t prev = blocks_ != nullptr ? blocks_->size : 0;
  size_t size = expected_ > 0 ? std::min(expected_, std::max(bigBlock, 2 * prev))
                              : std::min(bigBlock, std::max(smallBlock, 2 * prev));
  size = std::max(size, bytes);
  expected_ -= std::min(expected_, size);
  void* mem = std::malloc(sizeof(block) + size);
  if (mem == nullptr) errors::Panic("out of memory loading a bitmap");
  auto* b = new (mem) block{blocks_, size};
  blocks_ = b;
  cur_ = b->data() + bytes;
  end_ = b->data() + size;
  return b->data();
}

void arena::lane::free() {
  while (blocks_ != nullptr) {
    block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
}

void arena::destroy() {
  records_.free();
  payloads_.free();
  delete this;
}

}  // namespace rivezara::roaring
