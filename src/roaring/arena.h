// Memory for the containers loaded from one stream: their shared-pointer records and their
// payloads are carved from a few large blocks instead of one or two heap allocations per
// container. Every record holds a reference to the arena, so the blocks are freed together
// when the last container made from them is gone, on whichever thread that happens; a
// container whose payload lies in the arena therefore keeps that payload alive itself and
// may be shared like any owned container.
#pragma once

#include <sys/single_threaded.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace rivezara::roaring {

class arena {
 public:
  // An arena expecting about `records` bytes of records and `payloads` bytes of payloads
  // in all (estimates that size its blocks; blocks are added as needed). The caller holds
  // one reference.
  static arena* create(size_t records, size_t payloads);
  arena(const arena&) = delete;
  arena& operator=(const arena&) = delete;

  // A record, which holds a reference until releaseRecord. While the loader still holds
  // the arena, records are counted without atomic operations (nothing else can reach them
  // yet); the loader hands the count over when it lets go.
  void* record(size_t bytes, size_t align) {
    if (loading_) {
      ++granted_;
    } else {
      refs_.fetch_add(1, std::memory_order_relaxed);
    }
    return records_.take(bytes, align);
  }
  void releaseRecord() {
    if (loading_) {
      --granted_;
    } else {
      release();
    }
  }
  // Payload memory: consecutive calls return adjacent bytes while the current block lasts.
  char* payload(size_t bytes, size_t align) { return payloads_.take(bytes, align); }

  // The loader lets go: the records made so far take over its reference.
  void finishLoading() {
    loading_ = false;
    refs_.fetch_add(granted_, std::memory_order_relaxed);
    release();
  }

 private:
  struct block;
  // One bump-allocated sequence of blocks.
  class lane {
   public:
    char* take(size_t bytes, size_t align) {
      auto at = reinterpret_cast<uintptr_t>(cur_);
      size_t pad = (0 - at) & (align - 1);  // align is a power of two
      if (static_cast<size_t>(end_ - cur_) < pad + bytes || cur_ == nullptr) return grow(bytes);
      char* p = cur_ + pad;
      cur_ = p + bytes;
      return p;
    }
    void expect(size_t bytes) { expected_ = bytes; }
    void free();

   private:
    char* grow(size_t bytes);
    block* blocks_ = nullptr;
    char* cur_ = nullptr;
    char* end_ = nullptr;
    size_t expected_ = 0;
  };

  arena() = default;
  // Like the standard library's shared pointers, a process that has never started a second
  // thread counts without atomic instructions.
  void release() {
    if (__libc_single_threaded) {
      size_t n = refs_.load(std::memory_order_relaxed) - 1;
      refs_.store(n, std::memory_order_relaxed);
      if (n == 0) destroy();
      return;
    }
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }
  void destroy();

  std::atomic<size_t> refs_{1};
  bool loading_ = true;
  size_t granted_ = 0;
  lane records_;
  lane payloads_;
};

// The loader's reference to an arena, dropped when loading ends.
class arenaRef {
 public:
  arenaRef(size_t records, size_t payloads) : a_(arena::create(records, payloads)) {}
  ~arenaRef() { a_->finishLoading(); }
  arenaRef(const arenaRef&) = delete;
  arenaRef& operator=(const arenaRef&) = delete;
  arena* operator->() const { return a_; }
  arena* get() const { return a_; }

 private:
  arena* a_;
};

// Allocator for std::allocate_shared: the record (count block and object) comes from the
// arena and holds a reference to it until the record is freed.
template <class T>
class arenaAllocator {
 public:
  using value_type = T;
  explicit arenaAllocator(arena* a) : a_(a) {}
  template <class U>
  arenaAllocator(const arenaAllocator<U>& o) : a_(o.get()) {}  // NOLINT: rebinding

  T* allocate(size_t n) { return static_cast<T*>(a_->record(n * sizeof(T), alignof(T))); }
  void deallocate(T*, size_t) { a_->releaseRecord(); }
  arena* get() const { return a_; }
  template <class U>
  bool operator==(const arenaAllocator<U>& o) const {
    return a_ == o.get();
  }

 private:
  arena* a_;
};

// A container of type T built in the arena.
template <class T, class... Args>
std::shared_ptr<T> makeInArena(arena* a, Args&&... args) {
  return std::allocate_shared<T>(arenaAllocator<T>(a), std::forward<Args>(args)...);
}

}  // namespace rivezara::roaring
