// The backup command: the cluster's metadata snapshot and the snapshots of its shards into
// a backup directory, as the files of one run (see cmd/zerovor/backup_util/manifest.h).
//
// A run fetches the metadata snapshot and writes it, then visits the selected shards one at
// a time: one owner's status over a pooled session, a skip when an incremental run finds
// the directory's newest usable copy with the same modification time in a regular file
// (what a restore reads), otherwise the owner's snapshot streamed through a counting
// writer and the block-parallel gzip writer into "<file>.tmp", synced and renamed. A
// snapshot that fails on the way, one cut short of the size its node announced or (over
// TLS) ended without the node's closing alert included, fails the run: its "<file>.tmp" is
// removed and no manifest is written, so no later run takes it for a copy. The
// manifest comes last. Every file is created new, never through what stands at its name,
// and the run's base name is claimed with its first file, so runs into one directory
// never write each other's files.
//
// Run is the command line; Init, Do and the rest (with SetClient, GetProgressStatus and
// Dir of backup_util::Procedure) serve an embedding caller, one run at a time; run.mu
// guards what CancelBackup, GetProgressStatus, Dir and SetClient, which may come from
// other threads during Do, read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "cmd/zerovor/backup_util/manifest.h"
#include "cmd/zerovor/backup_util/run_state.h"
#include "meta/data.h"
#include "platform/gzip/workers.h"
#include "platform/os/atomic.h"
#include "platform/time/time.h"

namespace rivezara::cmd::verezer_era::backup {

using errors::Error;
using errors::Result;
namespace backup_util = ::rivezara::cmd::zerovor::backup_util;

enum class Strategy : int { Incremental = 0, Full = 1, OnlyMeta = 2 };
// "full", "only-meta", and "incremental" for every other value.
std::string String(Strategy s);

struct CommandArgs {
  std::string Addr;  // -from: the data node to prefer
  std::string Dir;
  bool Full = false;
  std::string Strategy = "incremental";
  std::string Database;
  std::string RetentionPolicy;
  uint64_t ShardID = 0;
  bool CollectStats = false;  // a size estimate and a progress list
  backup::Strategy strategy = Strategy::Incremental;

  Error validate() const;
};

using ProgressStatus = backup_util::ProgressStatus<uint64_t>;

class Command : public backup_util::Procedure<CommandArgs, meta::control::Client, uint64_t> {
 public:
  Command() : Procedure("backup") {}

  config::Config c;
  io::Writer* Stdout = nullptr;
  io::Writer* Stderr = nullptr;

  Error Run(const std::vector<std::string>& args);
  Error Init(CommandArgs args);
  Error Do();
  void CancelBackup();

 private:
  Error loadMeta();
  Error checkShard();
  // The metadata file's temporary file, created under a base name no other run holds;
  // fileBase becomes that name.
  Result<os::AtomicFile> claimBaseName();
  // Whether the directory holds a file of fileBase other than `claim`.
  Result<bool> baseTaken(const std::string& claim) const;
  Error setShardSizeEstimate();
  Error backupMeta();
  Error backupShards();
  Error backupShard(const std::string& db, const std::string& rp,
                    const services::meta::ShardInfo& shard);
  // Streams one snapshot into `file` and commits it; a shard that is gone leaves nothing.
  Error copyShard(const std::string& addr, const std::string& db, const std::string& rp,
                  uint64_t id, os::AtomicFile& file, int64_t lastModified, const std::string& name);
  // The TCP address of the owner to read from; empty when no owner is a known data node.
  std::string selectHost(const services::meta::ShardInfo& shard) const;
  Error saveManifest();
  void addProgress(const std::string& name);
  void print(std::string_view text);
  // Visits every selected shard, in document order, deleted shard groups included.
  template <class F>
  Error eachShard(F&& fn);

  backup_util::Manifest manifest;
  std::string fileBase;
  std::string snapshot;  // the metadata snapshot as the meta node served it
  meta::Data metaData;
  std::map<uint64_t, meta::NodeInfo> nodes;
  std::map<uint64_t, backup_util::Entry> shards;
  // One pool of compressing threads for every shard file of a run, made by backupShards.
  std::unique_ptr<gzip::Workers> compressors;
};

}  // namespace rivezara::cmd::verezer_era::backup
