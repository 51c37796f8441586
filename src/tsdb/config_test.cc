/*
 * Checks the storage configuration from defaults through TOML to validation and the diagnostics
 * row, along with the engine and index registry and the abstract interfaces. Error tests change a
 * few fields or feed bad text and compare the message. The registry belongs to the whole process,
 * so names are registered in child processes only; the parent's registry stays empty, which
 * ValidateInOrder and the first checks of the Registry test rely on.
 */
#include "tsdb/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <type_traits>

#include "tsdb/registry.h"

namespace rivezara::tsdb {
namespace {

namespace diag = monitor::diagnostics;

TEST(Config, DefaultsAndTOML) {
  Config c = NewConfig();
  EXPECT_EQ(c.CacheMaxMemorySize, 1073741824u);
  EXPECT_EQ(c.CacheSnapshotMemorySize, 26214400u);
  EXPECT_EQ(c.CacheSnapshotWriteColdDuration.String(), "10m0s");
  EXPECT_EQ(c.CompactFullWriteColdDuration.String(), "4h0m0s");
  EXPECT_EQ(c.CompactThroughput, 50331648u);
  EXPECT_EQ(c.CompactThroughputBurst, 50331648u);
  EXPECT_EQ(c.MaxSeriesPerDatabase, 1000000);
  EXPECT_EQ(c.MaxValuesPerTag, 100000);
  EXPECT_EQ(c.MaxIndexLogFileSize, 1048576u);
  EXPECT_EQ(c.SeriesIDSetCacheSize, 100);
  EXPECT_EQ(c.MaxConcurrentCompactions, 0);

  // Decodes over the defaults, so this one text shows keys that replace a default, keys that are
  // ignored and, through their absence, fields that must stay as they were.
  ASSERT_FALSE(c.DecodeTOML(R"(
dir = "/var/lib/data"
wal-dir = "/var/lib/wal"
engine = "ignored: Engine has no key"
index-version = "tsi1"
wal-fsync-delay = "100ms"
validate-keys = true
cache-max-memory-size = "2g"
cache-snapshot-memory-size = 1024
compact-full-write-cold-duration = "1h30m"
max-concurrent-compactions = 4
series-file-max-concurrent-snapshot-compactions = 2
tsm-use-madv-willneed = true
unknown-key = 1
)"));
  EXPECT_EQ(c.Dir, "/var/lib/data");
  EXPECT_EQ(c.WALDir, "/var/lib/wal");
  EXPECT_EQ(c.Engine, "");
  EXPECT_EQ(c.Index, "tsi1");
  EXPECT_EQ(c.WALFsyncDelay.value, 100000000);
  EXPECT_TRUE(c.ValidateKeys);
  EXPECT_FALSE(c.QueryLogEnabled);
  EXPECT_EQ(c.CacheMaxMemorySize, 2147483648u);
  EXPECT_EQ(c.CacheSnapshotMemorySize, 1024u);
  EXPECT_EQ(c.CompactFullWriteColdDuration.value, 5400000000000);
  EXPECT_EQ(c.MaxConcurrentCompactions, 4);
  EXPECT_EQ(c.SeriesFileMaxConcurrentSnapshotCompactions, 2);
  EXPECT_TRUE(c.TSMWillNeed);
  // Absent keys keep their values.
  EXPECT_EQ(c.CacheSnapshotWriteColdDuration.String(), "10m0s");
  EXPECT_EQ(c.MaxValuesPerTag, 100000);
}

TEST(Config, TOMLErrors) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"\ndir = 1", "toml: line 2: dir: expected a string"},
      {"validate-keys = \"yes\"", "toml: line 1: validate-keys: expected a boolean"},
      {"max-values-per-tag = \"10\"", "toml: line 1: max-values-per-tag: expected an integer"},
      {"cache-max-memory-size = \"1x\"",
       "toml: line 1: cache-max-memory-size: unknown size suffix: x (expected k, m, or g)"},
      {"cache-max-memory-size = -1",
       "toml: line 1: cache-max-memory-size: expected a size text or a non-negative integer"},
      {"wal-fsync-delay = 10", "toml: line 1: wal-fsync-delay: expected a duration text"},
  };
  for (const Case& c : cases) {
    // A fresh Config for each case, since a failed decode may already have set other fields.
    Config config = NewConfig();
    EXPECT_EQ(config.DecodeTOML(c.text).Text(), c.want) << c.text;
  }
  Config config;
  // Only the prefix is compared: position and key come from DecodeTOML, the rest from the duration
  // parser.
  EXPECT_TRUE(config.DecodeTOML("wal-fsync-delay = \"10 parsecs\"")
                  .Text()
                  .starts_with("toml: line 1: wal-fsync-delay: time: "));
  // A syntax error has no key to report, so the fixed part ends after the line number; the wording
  // that follows is the parser's.
  EXPECT_TRUE(config.DecodeTOML("dir = ").Text().starts_with("toml: line 1: "));
  std::string deep = "x";
  // Adds 149,999 parts to the first, 150,000 in all, far over the limit of 256; the refusal must
  // come from the depth check, before the parser meets the header.
  for (int i = 1; i < 150'000; ++i) deep += ".x";
  EXPECT_EQ(config.DecodeTOML("[" + deep + "]").Text(), "toml: line 1: key of more than 256 parts");
}

TEST(Config, ValidateInOrder) {
  // Sets both directories first, so a case gets past the first two checks unless its change undoes
  // them.
  auto with = [](auto change) {
    Config c = NewConfig();
    c.Dir = "/d";
    c.WALDir = "/w";
    change(c);
    return c.Validate().Text();
  };
  EXPECT_EQ(Config().Validate().Text(), "Data.Dir must be specified");
  EXPECT_EQ(with([](Config& c) { c.WALDir.clear(); }), "Data.WALDir must be specified");
  EXPECT_EQ(with([](Config& c) {
              // Two counts are wrong at once; the message must name the one checked first.
              c.MaxConcurrentCompactions = -1;
              c.SeriesIDSetCacheSize = -1;
            }),
            "max-concurrent-compactions must be non-negative");
  EXPECT_EQ(with([](Config& c) { c.SeriesIDSetCacheSize = -1; }),
            "series-id-set-cache-size must be non-negative");
  EXPECT_EQ(with([](Config& c) { c.SeriesFileMaxConcurrentSnapshotCompactions = -1; }),
            "series-file-max-concurrent-compactions must be non-negative");
  // Zero counts pass; no engine is registered, so even an empty name is unrecognized.
  EXPECT_EQ(with([](Config& c) { c.SeriesIDSetCacheSize = 0; }), "unrecognized engine ");
  EXPECT_EQ(with([](Config& c) { c.Engine = "tsm1"; }), "unrecognized engine tsm1");
}

TEST(Config, DiagnosticsRow) {
  Config c = NewConfig();
  c.Dir = "/d";
  c.WALDir = "/w";
  c.WALFsyncDelay = 5;
  auto d = c.Diagnostics();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->Columns,
            (std::vector<std::string>{
                "cache-max-memory-size", "cache-snapshot-memory-size",
                "cache-snapshot-write-cold-duration", "compact-full-write-cold-duration", "dir",
                "max-concurrent-compactions", "max-index-log-file-size", "max-series-per-database",
                "max-values-per-tag", "series-file-max-concurrent-compactions",
                "series-id-set-cache-size", "wal-dir", "wal-fsync-delay"}));
  ASSERT_EQ(d->Rows.size(), 1u);
  // Types are spelled out because the comparison covers them too: sizes and counts are int64_t,
  // durations DurationValue. The order follows the sorted columns above.
  EXPECT_EQ(d->Rows[0],
            (diag::Row{int64_t{1073741824}, int64_t{26214400}, diag::DurationValue{600000000000},
                       diag::DurationValue{14400000000000}, std::string("/d"), int64_t{0},
                       int64_t{1048576}, int64_t{1000000}, int64_t{100000}, int64_t{0},
                       int64_t{100}, std::string("/w"), diag::DurationValue{5}}));
}

// Registers in the process it runs in: for a death test's child only.
bool RegisteredPassValidate() {
  // Null constructors are enough, as Validate compares names only. Registering tsm1 before b lets
  // the sorted order show.
  RegisterEngine("tsm1", nullptr);
  RegisterEngine("b", nullptr);
  RegisterIndex("tsi1", nullptr);
  Config c = NewConfig();
  c.Dir = c.WALDir = "/x";
  c.Engine = "tsm1";
  c.Index = "inmem";
  // Plain returns instead of EXPECT: the caller turns the result into the child's exit code, which
  // is how a failure reaches the parent.
  if (RegisteredEngines() != std::vector<std::string>{"b", "tsm1"}) return false;
  if (c.Validate().Text() != "unrecognized index inmem") return false;
  c.Index = "tsi1";
  return c.Validate().ok();
}

TEST(Registry, EmptyAndRegistrationOnce) {
  EXPECT_TRUE(RegisteredEngines().empty());
  EXPECT_TRUE(RegisteredIndexes().empty());
  // Both calls run in the child, where the first must succeed and the second, with the same name,
  // must end the process with this message.
  EXPECT_DEATH(
      {
        RegisterEngine("tsm1", nullptr);
        RegisterEngine("tsm1", nullptr);
      },
      "engine already registered: tsm1");
  EXPECT_DEATH(
      {
        RegisterIndex("inmem", nullptr);
        RegisterIndex("inmem", nullptr);
      },
      "index already registered: inmem");
  // A registered engine passes Validate's engine check; names come out sorted.
  EXPECT_EXIT(std::exit(RegisteredPassValidate() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(Interfaces, AbstractOnly) {
  static_assert(std::is_abstract_v<Engine>);
  static_assert(std::is_abstract_v<Index>);
  static_assert(std::is_abstract_v<SeriesIterator>);
  static_assert(std::is_abstract_v<FieldValidator>);
  static_assert(std::is_abstract_v<pkg::estimator::Sketch>);
  EngineOptions options;
  // Default options hold a limiter of capacity zero and an empty Config, not the values of
  // NewConfig.
  EXPECT_EQ(options.OpenLimiter.Capacity(), 0);
  EXPECT_EQ(options.Config.Dir, "");
  EXPECT_EQ(kEOF, INT64_MIN);
  EXPECT_EQ(TSM1Format, 2);
  EXPECT_EQ(InMemFormat, 1);
  EXPECT_EQ(TSI1Format, 2);
  EXPECT_EQ(DefaultMaxPointsPerBlock, 1000);
}

}  // namespace
}  // namespace rivezara::tsdb
