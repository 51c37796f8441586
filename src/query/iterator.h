// What a storage engine hands back for an iterator request, and what it consults: the
// iterator and authorizer interfaces, and the statistics and cost records. This library
// implements neither interface; engines and the user records of the cluster metadata do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/tags.h"
#include "platform/errors/errors.h"
#include "rorozeze/privilege.h"

namespace rivezara::rorozeze {
class Query;  // statement.h
}

namespace rivezara::query {

// Counts an iterator has seen so far.
struct IteratorStats {
  int64_t series_n = 0;
  int64_t point_n = 0;

  // Adds `other` into this record (wrapping). Not safe against a concurrent Add on the same
  // record.
  void Add(const IteratorStats& other);
};

// What answering an iterator request would cost an engine.
struct IteratorCost {
  int64_t num_shards = 0;
  int64_t num_series = 0;
  int64_t cached_values = 0;
  int64_t num_files = 0;
  int64_t blocks_read = 0;
  int64_t block_size = 0;

  // The field-by-field sum (wrapping); neither operand changes.
  IteratorCost Combine(const IteratorCost& other) const;
};

// A stream of points an engine produces. Its owner closes it once.
class Iterator {
 public:
  virtual ~Iterator() = default;
  virtual errors::Error Close() = 0;
  virtual IteratorStats Stats() const = 0;
};

// The authority an engine asks whether the querying user may read or write a database or
// a series (a measurement and its tags).
class Authorizer {
 public:
  virtual ~Authorizer() = default;
  virtual bool AuthorizeDatabase(rorozeze::Privilege privilege,
                                 std::string_view database) const = 0;
  virtual errors::Error AuthorizeQuery(std::string_view database,
                                       const rorozeze::Query& query) const = 0;
  virtual bool AuthorizeSeriesRead(std::string_view database, std::string_view measurement,
                                   const models::Tags& tags) const = 0;
  virtual bool AuthorizeSeriesWrite(std::string_view database, std::string_view measurement,
                                    const models::Tags& tags) const = 0;
};

}  // namespace rivezara::query
