// The abstract interface of a shard's storage engine, the options an engine or index is made
// with, and their companion interfaces. No code of this system implements them; engines and
// index types would register their constructors in tsdb/registry.h.
//
// Ownership: readers, iterators, cursors and sketches returned are owned by the caller. The
// field set and measurement fields returned are shared with the engine and stay usable after
// the engine lets go of them. The writers and readers given (Backup, Export, Import, Restore,
// WriteTo) are the caller's and are not closed.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "models/point.h"
#include "models/statistic.h"
#include "models/tags.h"
#include "pkg/limiter/fixed.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"
#include "platform/time/time.h"
#include "tsdb/config.h"
#include "tsdb/index.h"

namespace rivezara::query {
// Defined by the query package: an iterator request, an iterator and the cost of one.
struct IteratorOptions;
class Iterator;
struct IteratorCost;
}  // namespace rivezara::query

namespace rivezara::tsdb::cursors {
class CursorIterator;
}  // namespace rivezara::tsdb::cursors

namespace rivezara::tsdb {

class Engine;
class MeasurementFields;

// Series-id sets of every shard, for engines that must consult them all.
class SeriesIDSets {
 public:
  virtual ~SeriesIDSets() = default;
  virtual Error ForEach(const std::function<void(SeriesIDSet&)>& fn) = 0;
};

// Checks a point against a measurement's fields before it is written.
class FieldValidator {
 public:
  virtual ~FieldValidator() = default;
  virtual Error Validate(MeasurementFields& fields, models::Point& point) = 0;
};

// Told about files of the file store before they are finished or removed; an error stops
// that step.
class FileStoreObserver {
 public:
  virtual ~FileStoreObserver() = default;
  virtual Error FileFinishing(std::string_view path) = 0;
  virtual Error FileUnlinking(std::string_view path) = 0;
};

// Makes an engine's compaction planner from the configuration; the planner's kind is the
// engine's own.
using CompactionPlannerCreator = std::function<std::any(const Config&)>;

struct EngineOptions {
  std::string EngineVersion;
  std::string IndexVersion;
  uint64_t ShardID = 0;
  std::any InmemIndex;  // an index type's shared in-memory state, of its own kind
  pkg::limiter::Fixed OpenLimiter;
  bool CompactionDisabled = false;
  tsdb::CompactionPlannerCreator CompactionPlannerCreator;
  pkg::limiter::Fixed CompactionLimiter;
  std::shared_ptr<pkg::limiter::Rate> CompactionThroughputLimiter;
  bool WALEnabled = false;
  bool MonitorDisabled = false;
  // Which databases, retention policies (database, policy) and shards (database, policy,
  // shard id) to open; an empty function admits all.
  std::function<bool(std::string_view)> DatabaseFilter;
  std::function<bool(std::string_view, std::string_view)> RetentionPolicyFilter;
  std::function<bool(std::string_view, std::string_view, uint64_t)> ShardFilter;
  tsdb::Config Config;
  std::shared_ptr<tsdb::SeriesIDSets> SeriesIDSets;
  std::shared_ptr<tsdb::FieldValidator> FieldValidator;
  std::function<void(Engine&)> OnNewEngine;
  std::shared_ptr<tsdb::FileStoreObserver> FileStoreObserver;
};

class Engine {
 public:
  virtual ~Engine() = default;

  virtual Error Backup(io::Writer& w, std::string_view basePath, time::Time since) = 0;
  virtual Error Close() = 0;
  virtual Result<std::unique_ptr<cursors::CursorIterator>> CreateCursorIterator(
      std::stop_token stop) = 0;
  virtual Result<std::unique_ptr<query::Iterator>> CreateIterator(
      std::stop_token stop, std::string_view measurement, const query::IteratorOptions& opt) = 0;
  virtual Error CreateSeriesIfNotExists(std::string_view key, std::string_view name,
                                        const models::Tags& tags) = 0;
  virtual Error CreateSeriesListIfNotExists(const std::vector<std::string>& keys,
                                            const std::vector<std::string>& names,
                                            const std::vector<models::Tags>& tags) = 0;
  // The path of the snapshot made.
  virtual Result<std::string> CreateSnapshot() = 0;
  virtual Error DeleteMeasurement(std::string_view name) = 0;
  virtual Error DeleteSeriesRange(SeriesIterator& it, int64_t min, int64_t max) = 0;
  // The predicate answers (min, max, whether to delete) for each series.
  virtual Error DeleteSeriesRangeWithPredicate(
      SeriesIterator& it,
      const std::function<std::tuple<int64_t, int64_t, bool>(std::string_view name,
                                                             const models::Tags& tags)>& pred) = 0;
  // The digest's reader and its length.
  virtual Result<std::pair<std::unique_ptr<io::ReadCloser>, int64_t>> Digest() = 0;
  virtual int64_t DiskSize() const = 0;
  virtual Error Export(io::Writer& w, std::string_view basePath, time::Time start,
                       time::Time end) = 0;
  virtual Error ForEachMeasurementName(const std::function<Error(std::string_view)>& fn) = 0;
  virtual Error Free() = 0;
  virtual Result<bool> HasTagKey(std::string_view name, std::string_view key) = 0;
  virtual Error Import(io::Reader& r, std::string_view basePath) = 0;
  virtual bool IsIdle() = 0;
  virtual Result<query::IteratorCost> IteratorCost(std::string_view measurement,
                                                   const query::IteratorOptions& opt) = 0;
  virtual time::Time LastModified() = 0;
  virtual Error LoadMetadataIndex(uint64_t shardID, tsdb::Index& index) = 0;
  virtual Result<bool> MeasurementExists(std::string_view name) = 0;
  virtual std::shared_ptr<tsdb::MeasurementFieldSet> MeasurementFieldSet() = 0;
  virtual std::shared_ptr<tsdb::MeasurementFields> MeasurementFields(std::string_view name) = 0;
  virtual Result<std::vector<std::string>> MeasurementNamesByRegex(const re2::RE2& re) = 0;
  virtual Result<std::set<std::string>> MeasurementTagKeysByExpr(std::string_view name,
                                                                 const rorozeze::Expr* expr) = 0;
  virtual Result<Sketches> MeasurementsSketches() = 0;
  virtual Error Open() = 0;
  virtual Error Restore(io::Reader& r, std::string_view basePath) = 0;
  virtual Error ScheduleFullCompaction() = 0;
  virtual int64_t SeriesN() = 0;
  virtual Result<Sketches> SeriesSketches() = 0;
  virtual void SetCompactionsEnabled(bool enabled) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual std::vector<models::Statistic> Statistics(
      const std::map<std::string, std::string>& tags) = 0;
  virtual int TagKeyCardinality(std::string_view name, std::string_view key) = 0;
  virtual void WithLogger(const logger::Logger& log) = 0;
  virtual Error WritePoints(const std::vector<std::unique_ptr<models::Point>>& points) = 0;
  // The bytes written.
  virtual Result<int64_t> WriteTo(io::Writer& w) = 0;
};

// Makes an engine: (shard id, index, path, WAL path, series file, options).
using NewEngineFunc = std::function<std::unique_ptr<Engine>(
    uint64_t id, std::shared_ptr<Index> index, std::string path, std::string walPath,
    std::shared_ptr<SeriesFile> sfile, const EngineOptions& options)>;

// Makes an index: (shard id, database, path, the shard's series-id set, series file, options).
using NewIndexFunc = std::function<std::shared_ptr<Index>(
    uint64_t id, std::string database, std::string path, std::shared_ptr<SeriesIDSet> ids,
    std::shared_ptr<SeriesFile> sfile, const EngineOptions& options)>;

}  // namespace rivezara::tsdb
