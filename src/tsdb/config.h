// The storage section of the configuration, its published defaults and its checks, and the
// storage package's other published constants.
//
//   field                                       TOML key                                    default
//   Dir                                         dir
//   Engine                                      (none: never read from TOML)
//   Index                                       index-version
//   WALDir                                      wal-dir
//   WALFsyncDelay                               wal-fsync-delay
//   ValidateKeys                                validate-keys
//   QueryLogEnabled                             query-log-enabled
//   CacheMaxMemorySize                          cache-max-memory-size                       1g
//   CacheSnapshotMemorySize                     cache-snapshot-memory-size                  25m
//   CacheSnapshotWriteColdDuration              cache-snapshot-write-cold-duration          10m
//   CompactFullWriteColdDuration                compact-full-write-cold-duration            4h
//   CompactThroughput                           compact-throughput                          48m
//   CompactThroughputBurst                      compact-throughput-burst                    48m
//   MaxSeriesPerDatabase                        max-series-per-database                     1000000
//   MaxValuesPerTag                             max-values-per-tag                          100000
//   MaxConcurrentCompactions                    max-concurrent-compactions                  0
//   MaxIndexLogFileSize                         max-index-log-file-size                     1m
//   SeriesIDSetCacheSize                        series-id-set-cache-size                    100
//   SeriesFileMaxConcurrentSnapshotCompactions  series-file-max-concurrent-snapshot-compactions 0
//   TraceLoggingEnabled                         trace-logging-enabled
//   TSMWillNeed                                 tsm-use-madv-willneed
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "monitor/diagnostics/diagnostics.h"
#include "platform/errors/result.h"
#include "toml/types.h"

namespace rivezara::tsdb {

using errors::Error;
using errors::Result;

inline constexpr uint64_t DefaultCacheMaxMemorySize = 1073741824;                      // 1 GiB
inline constexpr uint64_t DefaultCacheSnapshotMemorySize = 26214400;                   // 25 MiB
inline constexpr time::Duration DefaultCacheSnapshotWriteColdDuration = 600000000000;  // 10m
inline constexpr time::Duration DefaultCompactFullWriteColdDuration = 14400000000000;  // 4h
inline constexpr uint64_t DefaultCompactThroughput = 50331648;                         // 48 MiB
inline constexpr uint64_t DefaultCompactThroughputBurst = 50331648;                    // 48 MiB
inline constexpr int64_t DefaultMaxSeriesPerDatabase = 1000000;
inline constexpr int64_t DefaultMaxValuesPerTag = 100000;
inline constexpr int64_t DefaultMaxConcurrentCompactions = 0;
inline constexpr uint64_t DefaultMaxIndexLogFileSize = 1048576;  // 1 MiB
inline constexpr int64_t DefaultSeriesIDSetCacheSize = 100;
inline constexpr int64_t DefaultSeriesFileMaxConcurrentSnapshotCompactions = 0;

inline constexpr int DefaultMaxPointsPerBlock = 1000;
// The package's EOF, the smallest signed 64-bit value (EOF itself is a C library macro).
inline constexpr int64_t kEOF = std::numeric_limits<int64_t>::min();

enum EngineFormat : int { TSM1Format = 2 };
enum IndexFormat : int { InMemFormat = 1, TSI1Format = 2 };

// A plain value record; copies are independent. A value-initialised Config holds zeros and
// empty texts; NewConfig gives the published defaults.
struct Config {
  std::string Dir;
  std::string Engine;
  std::string Index;
  std::string WALDir;
  toml::Duration WALFsyncDelay;
  bool ValidateKeys = false;
  bool QueryLogEnabled = false;
  toml::Size CacheMaxMemorySize;
  toml::Size CacheSnapshotMemorySize;
  toml::Duration CacheSnapshotWriteColdDuration;
  toml::Duration CompactFullWriteColdDuration;
  toml::Size CompactThroughput;
  toml::Size CompactThroughputBurst;
  int64_t MaxSeriesPerDatabase = 0;
  int64_t MaxValuesPerTag = 0;
  int64_t MaxConcurrentCompactions = 0;
  toml::Size MaxIndexLogFileSize;
  int64_t SeriesIDSetCacheSize = 0;
  int64_t SeriesFileMaxConcurrentSnapshotCompactions = 0;
  bool TraceLoggingEnabled = false;
  bool TSMWillNeed = false;

  // The first failing check, in this order: "Data.Dir must be specified", "Data.WALDir must
  // be specified", "max-concurrent-compactions must be non-negative",
  // "series-id-set-cache-size must be non-negative", "series-file-max-concurrent-compactions
  // must be non-negative", "unrecognized engine <Engine>", "unrecognized index <Index>". No
  // engine or index registers itself in this system, so a Config that passes the first five
  // always fails the sixth.
  Error Validate() const;

  // One row of 13 settings, columns sorted: cache-max-memory-size,
  // cache-snapshot-memory-size, cache-snapshot-write-cold-duration,
  // compact-full-write-cold-duration, dir, max-concurrent-compactions,
  // max-index-log-file-size, max-series-per-database, max-values-per-tag,
  // series-file-max-concurrent-compactions, series-id-set-cache-size, wal-dir,
  // wal-fsync-delay. Sizes are integers, durations DurationValue. Never fails.
  Result<monitor::diagnostics::Diagnostics> Diagnostics() const;

  // Sets the fields whose keys the TOML table `text` holds (the section's body); other
  // fields keep their values and unknown keys are ignored. Texts, flags and counts take TOML
  // strings, booleans and integers; durations take their text ("10m", "1h30m"); sizes take an
  // integer or a text with an optional k, m or g suffix. On failure, "toml: line <n>: <key>:
  // <reason>", and fields before the failing key may have been set. A key or header of more
  // than toml::MaxDepth parts fails the text before any field is set.
  Error DecodeTOML(std::string_view text);
};

// The published defaults; Dir, Engine, Index, WALDir, WALFsyncDelay and the flags stay empty.
Config NewConfig();

}  // namespace rivezara::tsdb
