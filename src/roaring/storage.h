// Element storage of a container: owned, a read-only view of a caller's buffer (a
// container loaded without copying), or placed: elements in memory that the container's
// own allocation keeps alive (a loaded stream's arena). Views are never written: the
// bitmap clones a view container before its first change. Placed elements are copied
// into owned storage on the first change.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/errors/errors.h"

namespace rivezara::roaring {

template <class T>
class slab {
 public:
  slab() = default;
  explicit slab(std::vector<T> own) : own_(std::move(own)) {}

  const T* data() const { return view_ != nullptr ? view_ : own_.data(); }
  size_t size() const { return view_ != nullptr ? viewLen_ : own_.size(); }
  bool empty() const { return size() == 0; }
  const T& operator[](size_t i) const { return data()[i]; }
  std::span<const T> span() const { return {data(), size()}; }
  bool isView() const { return view_ != nullptr && borrowed_; }

  // The owned elements, for changing them.
  std::vector<T>& mut() {
    if (view_ != nullptr) {
      if (borrowed_) errors::Panic("change of a container that views a buffer");
      own_.assign(view_, view_ + viewLen_);
      view_ = nullptr;
    }
    return own_;
  }
  void setView(const T* p, size_t n) { refer(p, n, true); }
  void setPlaced(const T* p, size_t n) { refer(p, n, false); }
  std::vector<T> copy() const { return std::vector<T>(data(), data() + size()); }

 private:
  void refer(const T* p, size_t n, bool borrowed) {
    own_.clear();
    view_ = p;
    viewLen_ = n;
    borrowed_ = borrowed;
  }

  std::vector<T> own_;
  const T* view_ = nullptr;
  size_t viewLen_ = 0;
  bool borrowed_ = false;
};

}  // namespace rivezara::roaring
