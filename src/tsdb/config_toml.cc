// Config::DecodeTOML: the one adapter over toml++, whose parser throws.
#include <toml++/toml.h>

#include <variant>

#include "toml/key_depth.h"
#include "tsdb/config.h"

namespace rivezara::tsdb {

namespace {

using Member = std::variant<std::string Config::*, bool Config::*, int64_t Config::*,
                            toml::Duration Config::*, toml::Size Config::*>;

// Ties a TOML key to the Config field it fills. The variant holds a pointer to member, and its
// type picks the Assign overload, so a new setting of an existing kind needs only a row in
// kSettings.
struct Setting {
  std::string_view key;
  Member member;
};

// Every field but Engine, which has no key.
const Setting kSettings[] = {
    {"dir", &Config::Dir},
    {"index-version", &Config::Index},
    {"wal-dir", &Config::WALDir},
    {"wal-fsync-delay", &Config::WALFsyncDelay},
    {"validate-keys", &Config::ValidateKeys},
    {"query-log-enabled", &Config::QueryLogEnabled},
    {"cache-max-memory-size", &Config::CacheMaxMemorySize},
    {"cache-snapshot-memory-size", &Config::CacheSnapshotMemorySize},
    {"cache-snapshot-write-cold-duration", &Config::CacheSnapshotWriteColdDuration},
    {"compact-full-write-cold-duration", &Config::CompactFullWriteColdDuration},
    {"compact-throughput", &Config::CompactThroughput},
    {"compact-throughput-burst", &Config::CompactThroughputBurst},
    {"max-series-per-database", &Config::MaxSeriesPerDatabase},
    {"max-values-per-tag", &Config::MaxValuesPerTag},
    {"max-concurrent-compactions", &Config::MaxConcurrentCompactions},
    {"max-index-log-file-size", &Config::MaxIndexLogFileSize},
    {"series-id-set-cache-size", &Config::SeriesIDSetCacheSize},
    {"series-file-max-concurrent-snapshot-compactions",
     &Config::SeriesFileMaxConcurrentSnapshotCompactions},
    {"trace-logging-enabled", &Config::TraceLoggingEnabled},
    {"tsm-use-madv-willneed", &Config::TSMWillNeed},
};

// Sets one field from its TOML value; the reason of a refusal, without position or key.
struct Assign {
  Config& c;
  const ::toml::node& v;

  Error operator()(std::string Config::*m) const {
    if (!v.is_string()) return Error::New("expected a string");
    c.*m = *v.value<std::string>();
    return Error();
  }
  Error operator()(bool Config::*m) const {
    if (!v.is_boolean()) return Error::New("expected a boolean");
    c.*m = *v.value<bool>();
    return Error();
  }
  Error operator()(int64_t Config::*m) const {
    // Without this test value<int64_t>() could convert other kinds, such as a boolean; passing it
    // also means the optional is filled.
    if (!v.is_integer()) return Error::New("expected an integer");
    c.*m = *v.value<int64_t>();
    return Error();
  }
  Error operator()(toml::Duration Config::*m) const {
    if (!v.is_string()) return Error::New("expected a duration text");
    // Empty text counts as success here and leaves the field alone, unlike a size, where it is an
    // error.
    return (c.*m).UnmarshalText(*v.value<std::string>());
  }
  Error operator()(toml::Size Config::*m) const {
    if (v.is_string()) return (c.*m).UnmarshalText(*v.value<std::string>());
    // The kind test comes first, so the dereference is reached for integers only. TOML integers
    // are signed 64-bit here, so larger sizes have to be written as text, such as "17179869183g".
    if (!v.is_integer() || *v.value<int64_t>() < 0) {
      return Error::New("expected a size text or a non-negative integer");
    }
    c.*m = static_cast<uint64_t>(*v.value<int64_t>());
    return Error();
  }
};

}  // namespace

Error Config::DecodeTOML(std::string_view text) {
  // Must come before the parser, so an overlong key is refused without being parsed.
  RZ_RETURN_IF_ERROR(toml::CheckKeyDepth(text));
  ::toml::table table;
  try {
    // The leading :: selects toml++; plain toml is rivezara::toml here. Parsing into a local table
    // means a syntax error leaves every field untouched.
    table = ::toml::parse(text);
  } catch (const ::toml::parse_error& e) {
    return errors::Errorf("toml: line {}: {}", e.source().begin.line, e.description());
  }
  for (const Setting& s : kSettings) {
    // Looks at the top level only, so keys under a header are not found.
    const ::toml::node* v = table.get(s.key);
    if (v == nullptr) continue;
    if (Error e = std::visit(Assign{*this, *v}, s.member)) {
      return Error::Wrap(
          fmt::format("toml: line {}: {}: {}", v->source().begin.line, s.key, e.Text()), e);
    }
  }
  return Error();
}

}  // namespace rivezara::tsdb
