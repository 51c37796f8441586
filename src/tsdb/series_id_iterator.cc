/*
 * Steps through a list with one index, so the ids still to come are the tail from that index.
 */
#include "tsdb/series_id_iterator.h"

#include <span>

namespace rivezara::tsdb {

errors::Result<SeriesIDElem> SeriesIDSliceIterator::Next() {
  if (next_ == ids_.size()) return SeriesIDElem{};
  return SeriesIDElem{ids_[next_++], nullptr};
}

tsdb::SeriesIDSet SeriesIDSliceIterator::SeriesIDSet() const {
  return tsdb::SeriesIDSet(std::span<const uint64_t>(ids_).subspan(next_));
}

}  // namespace rivezara::tsdb
