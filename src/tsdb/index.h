// The abstract interface of a shard's index of measurements, tag keys, tag values and series,
// and the iterators it hands out. No code of this system implements them; index types would
// register their constructors in tsdb/registry.h.
//
// Ownership: iterators and sketches returned are owned by the caller; a null iterator element
// (SeriesIterator) or an empty optional (the name iterators) marks the end. Byte strings handed
// to these operations are the caller's and need not outlive the call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/tags.h"
#include "pkg/estimator/estimator.h"
#include "platform/errors/result.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace rivezara::logger {
class Logger;
}  // namespace rivezara::logger

namespace rivezara::rorozeze {
class Expr;
}  // namespace rivezara::rorozeze

namespace rivezara::tsdb {

using errors::Error;
using errors::Result;

// Defined with the series file and the series-id sets.
class SeriesFile;
class SeriesIDSet;
class SeriesIDIterator;

class MeasurementFieldSet;

// A sketch of the live items and one of the removed ones.
using Sketches =
    std::pair<std::unique_ptr<pkg::estimator::Sketch>, std::unique_ptr<pkg::estimator::Sketch>>;

// One series of an iteration.
class SeriesElem {
 public:
  virtual ~SeriesElem() = default;
  virtual bool Deleted() const = 0;
  // A condition on the series, or null.
  virtual const rorozeze::Expr* Expr() const = 0;
  virtual std::string_view Name() const = 0;
  virtual const models::Tags& Tags() const = 0;
};

class SeriesIterator {
 public:
  virtual ~SeriesIterator() = default;
  virtual Error Close() = 0;
  // The next series, or null at the end.
  virtual Result<std::unique_ptr<SeriesElem>> Next() = 0;
};

// Iterators over measurement names, tag keys or tag values: one shape, so one interface;
// an empty optional ends them.
class NameIterator {
 public:
  virtual ~NameIterator() = default;
  virtual Error Close() = 0;
  virtual Result<std::optional<std::string>> Next() = 0;
};
using MeasurementIterator = NameIterator;
using TagKeyIterator = NameIterator;
using TagValueIterator = NameIterator;

class Index {
 public:
  virtual ~Index() = default;

  virtual int Bytes() const = 0;
  virtual Error Close() = 0;
  virtual Error CreateSeriesIfNotExists(std::string_view key, std::string_view name,
                                        const models::Tags& tags) = 0;
  virtual Error CreateSeriesListIfNotExists(const std::vector<std::string>& keys,
                                            const std::vector<std::string>& names,
                                            const std::vector<models::Tags>& tags) = 0;
  virtual std::string Database() const = 0;
  virtual int64_t DiskSizeBytes() const = 0;
  virtual Error DropMeasurement(std::string_view name) = 0;
  virtual Result<bool> DropMeasurementIfSeriesNotExist(std::string_view name) = 0;
  virtual Error DropSeries(uint64_t seriesID, std::string_view key, bool cascade) = 0;
  virtual Error DropSeriesGlobal(std::string_view key) = 0;
  virtual std::shared_ptr<MeasurementFieldSet> FieldSet() const = 0;
  virtual Error ForEachMeasurementName(const std::function<Error(std::string_view)>& fn) = 0;
  virtual Result<bool> HasTagKey(std::string_view name, std::string_view key) = 0;
  virtual Result<bool> HasTagValue(std::string_view name, std::string_view key,
                                   std::string_view value) = 0;
  virtual Error InitializeSeries(const std::vector<std::string>& keys,
                                 const std::vector<std::string>& names,
                                 const std::vector<models::Tags>& tags) = 0;
  virtual Result<bool> MeasurementExists(std::string_view name) = 0;
  virtual Result<std::unique_ptr<tsdb::MeasurementIterator>> MeasurementIterator() = 0;
  virtual Result<std::vector<std::string>> MeasurementNamesByRegex(const re2::RE2& re) = 0;
  virtual Result<std::unique_ptr<SeriesIDIterator>> MeasurementSeriesIDIterator(
      std::string_view name) = 0;
  virtual Result<std::set<std::string>> MeasurementTagKeysByExpr(std::string_view name,
                                                                 const rorozeze::Expr* expr) = 0;
  virtual Result<Sketches> MeasurementsSketches() = 0;
  virtual Error Open() = 0;
  virtual void Rebuild() = 0;
  virtual std::shared_ptr<tsdb::SeriesIDSet> SeriesIDSet() = 0;
  virtual int64_t SeriesN() const = 0;
  virtual Result<Sketches> SeriesSketches() = 0;
  virtual void SetFieldName(std::string_view measurement, std::string_view name) = 0;
  virtual void SetFieldSet(std::shared_ptr<MeasurementFieldSet> fs) = 0;
  virtual int TagKeyCardinality(std::string_view name, std::string_view key) = 0;
  virtual Result<std::unique_ptr<tsdb::TagKeyIterator>> TagKeyIterator(std::string_view name) = 0;
  virtual Result<std::unique_ptr<SeriesIDIterator>> TagKeySeriesIDIterator(
      std::string_view name, std::string_view key) = 0;
  virtual Result<std::unique_ptr<tsdb::TagValueIterator>> TagValueIterator(
      std::string_view name, std::string_view key) = 0;
  virtual Result<std::unique_ptr<SeriesIDIterator>> TagValueSeriesIDIterator(
      std::string_view name, std::string_view key, std::string_view value) = 0;
  virtual std::string Type() const = 0;
  virtual uintptr_t UniqueReferenceID() const = 0;
  virtual void WithLogger(const logger::Logger& log) = 0;
};

}  // namespace rivezara::tsdb
