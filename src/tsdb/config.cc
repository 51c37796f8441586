/*
 * Builds a storage configuration with its defaults, checks it and turns it into a row for
 * diagnostics. A caller starts from NewConfig, fills in the directories, engine and index, and
 * then calls Validate, which compares the last two with the names in the registry. Validate and
 * Diagnostics only read the Config, and Diagnostics does not require a valid one.
 */
#include "tsdb/config.h"

#include <algorithm>
#include <map>
#include <vector>

#include "tsdb/registry.h"

namespace rivezara::tsdb {

namespace diag = monitor::diagnostics;

// Fields not assigned here keep the zero or empty value of a default Config, so the result fails
// Validate until Dir and WALDir are set.
Config NewConfig() {
  Config c;
  c.CacheMaxMemorySize = DefaultCacheMaxMemorySize;
  c.CacheSnapshotMemorySize = DefaultCacheSnapshotMemorySize;
  c.CacheSnapshotWriteColdDuration = DefaultCacheSnapshotWriteColdDuration;
  c.CompactFullWriteColdDuration = DefaultCompactFullWriteColdDuration;
  c.CompactThroughput = DefaultCompactThroughput;
  c.CompactThroughputBurst = DefaultCompactThroughputBurst;
  c.MaxSeriesPerDatabase = DefaultMaxSeriesPerDatabase;
  c.MaxValuesPerTag = DefaultMaxValuesPerTag;
  c.MaxConcurrentCompactions = DefaultMaxConcurrentCompactions;
  c.MaxIndexLogFileSize = DefaultMaxIndexLogFileSize;
  c.SeriesIDSetCacheSize = DefaultSeriesIDSetCacheSize;
  c.SeriesFileMaxConcurrentSnapshotCompactions = DefaultSeriesFileMaxConcurrentSnapshotCompactions;
  return c;
}

namespace {

// Exact, case-sensitive match; an empty list matches nothing.
bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

Error Config::Validate() const {
  if (Dir.empty()) return Error::New("Data.Dir must be specified");
  if (WALDir.empty()) return Error::New("Data.WALDir must be specified");
  if (MaxConcurrentCompactions < 0) {
    return Error::New("max-concurrent-compactions must be non-negative");
  }
  if (SeriesIDSetCacheSize < 0) return Error::New("series-id-set-cache-size must be non-negative");
  if (SeriesFileMaxConcurrentSnapshotCompactions < 0) {
    return Error::New("series-file-max-concurrent-compactions must be non-negative");
  }
  // The registry is read on each call, so engines and indexes must be registered before Validate
  // runs. An unknown engine returns before the index is looked at.
  if (!Contains(RegisteredEngines(), Engine))
    return errors::Errorf("unrecognized engine {}", Engine);
  if (!Contains(RegisteredIndexes(), Index)) return errors::Errorf("unrecognized index {}", Index);
  return Error();
}

Result<diag::Diagnostics> Config::Diagnostics() const {
  // Sizes go out as signed integers, like the counts; durations get a type of their own and stay
  // distinct from them.
  auto size = [](toml::Size s) { return diag::Value(static_cast<int64_t>(s.value)); };
  auto duration = [](toml::Duration d) { return diag::Value(diag::DurationValue{d.value}); };
  return diag::RowFromMap({
      {"cache-max-memory-size", size(CacheMaxMemorySize)},
      {"cache-snapshot-memory-size", size(CacheSnapshotMemorySize)},
      {"cache-snapshot-write-cold-duration", duration(CacheSnapshotWriteColdDuration)},
      {"compact-full-write-cold-duration", duration(CompactFullWriteColdDuration)},
      {"dir", Dir},
      {"max-concurrent-compactions", MaxConcurrentCompactions},
      {"max-index-log-file-size", size(MaxIndexLogFileSize)},
      {"max-series-per-database", MaxSeriesPerDatabase},
      {"max-values-per-tag", MaxValuesPerTag},
      {"series-file-max-concurrent-compactions", SeriesFileMaxConcurrentSnapshotCompactions},
      {"series-id-set-cache-size", SeriesIDSetCacheSize},
      {"wal-dir", WALDir},
      {"wal-fsync-delay", duration(WALFsyncDelay)},
  });
}

}  // namespace rivezara::tsdb
