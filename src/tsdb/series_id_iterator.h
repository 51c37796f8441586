// Pull iterators of series ids: the series file hands out a SeriesIDSliceIterator over the
// ids of all its partitions, and query plans pass SeriesIDIterator around with an optional
// condition on each id.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/errors/result.h"
#include "tsdb/series_id_set.h"

namespace rivezara::rorozeze {
class Expr;
}  // namespace rivezara::rorozeze

namespace rivezara::tsdb {

// One id of an iteration; SeriesID 0 marks the end.
struct SeriesIDElem {
  uint64_t SeriesID = 0;
  std::shared_ptr<const rorozeze::Expr> Expr;  // a condition on the series, or none
};

class SeriesIDIterator {
 public:
  virtual ~SeriesIDIterator() = default;
  virtual errors::Error Close() = 0;
  // The next element; the zero element once the ids are spent.
  virtual errors::Result<SeriesIDElem> Next() = 0;
};

// Hands out the ids of a list in its order, then the zero element on every later call.
// Used by one thread at a time.
class SeriesIDSliceIterator final : public SeriesIDIterator {
 public:
  explicit SeriesIDSliceIterator(std::vector<uint64_t> ids) : ids_(std::move(ids)) {}

  errors::Error Close() override { return errors::Error(); }
  errors::Result<SeriesIDElem> Next() override;

  // A new set of the ids not handed out yet; the iterator is unchanged.
  tsdb::SeriesIDSet SeriesIDSet() const;

 private:
  std::vector<uint64_t> ids_;
  size_t next_ = 0;
};

}  // namespace rivezara::tsdb
