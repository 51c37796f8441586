// The restore command: lists a backup, or restores it into a cluster.
//
// A restore loads one manifest (-full) or every manifest of a directory, sends the
// backed-up metadata with the operator's limits and new names to the meta node, maps
// every backed-up shard to the shard that now stands in for it, and uploads each shard
// file, decompressed on the way, to every owner of its new shard. A single shard that the
// cluster still holds in the place it would be restored to (under the new names, when
// given) skips the import and goes to its current owners.
//
// Run is the command line; Init, Do and the rest (with SetClient, GetProgressStatus and
// Dir of backup_util::Procedure) serve an embedding caller, one run at a time, with run.mu
// guarding what they read from other threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "cmd/verezer-era/restore/mapping.h"
#include "cmd/verezer-era/restore/upload_plan.h"
#include "cmd/zerovor/backup_util/manifest.h"
#include "cmd/zerovor/backup_util/run_state.h"
#include "meta/data.h"
#include "platform/time/time.h"

namespace rivezara::cmd::verezer_era::restore {

using errors::Error;
namespace backup_util = ::rivezara::cmd::zerovor::backup_util;

struct CommandArgs {
  std::string Dir;  // the manifest with Full, else the directory; after loading, the directory
  bool Full = false;
  bool List = false;
  std::string Database;
  std::string NewDatabase;
  std::string RetentionPolicy;
  std::string NewRetentionPolicy;
  int64_t NewReplicationFactor = 0;
  uint64_t ShardID = 0;
  bool CollectStats = false;

  Error validate() const;
};

using ProgressStatus = backup_util::ProgressStatus<int64_t>;

class UploadSource;

class Command : public backup_util::Procedure<CommandArgs, meta::control::Client, int64_t> {
 public:
  Command() : Procedure("restore") {}

  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  Error Run(const std::vector<std::string>& args);
  Error Init(CommandArgs args);
  Error Do();
  void CancelRestore();

 private:
  Error loadManifest(std::string path);
  Error loadIncremental(std::string path);
  Error loadMetaFile(const std::string& name);
  void count(const std::string& name, int64_t size);
  Error applyManifestLimits();
  Error restoreMeta();
  // Uploads the selected shards, one after another, through the run's `source`.
  Error restoreShards(UploadSource& source, int64_t& total);
  // Uploads one shard file to every owner of its new shard, through the run's `source`.
  Error restoreShard(const Upload& up, const std::map<uint64_t, std::string>& addrs,
                     UploadSource& source, int64_t& total);
  // Whether the limits in force take the backed-up shard.
  bool selected(uint64_t id, const backup_util::Entry& e) const;
  // Whether an entry has data in a file an upload may read.
  static bool uploadable(const backup_util::Entry& e);
  // Refuses, before the cluster is changed, a selected shard file that exists but is not a
  // regular file: its upload would be refused after the metadata import.
  Error checkShardFiles() const;
  // Names the selected backed-up shards with data that map to no shard of the cluster.
  int reportUnmapped();
  meta::control::RestoreMetaOptions options() const;
  void print(std::string_view text);
  Error show();

  backup_util::Manifest manifest;
  meta::Data metaData;
  ShardMap shardMap;
  std::map<uint64_t, backup_util::Entry> shards;
};

}  // namespace rivezara::cmd::verezer_era::restore
