/*
 * Sums iterator statistics and costs field by field, with wrapping addition because plain signed
 * overflow is undefined behaviour in C++.
 */
#include "query/iterator.h"

#include "rorozeze/wrapping.h"

namespace rivezara::query {

using rorozeze::WrapAdd;

void IteratorStats::Add(const IteratorStats& other) {
  series_n = WrapAdd(series_n, other.series_n);
  point_n = WrapAdd(point_n, other.point_n);
}

IteratorCost IteratorCost::Combine(const IteratorCost& other) const {
  // Values are assigned by position, so their order must follow the field declarations of
  // IteratorCost.
  return IteratorCost{
      WrapAdd(num_shards, other.num_shards),       WrapAdd(num_series, other.num_series),
      WrapAdd(cached_values, other.cached_values), WrapAdd(num_files, other.num_files),
      WrapAdd(blocks_read, other.blocks_read),     WrapAdd(block_size, other.block_size),
  };
}

}  // namespace rivezara::query
