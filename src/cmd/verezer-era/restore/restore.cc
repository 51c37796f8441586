/*
 * Restores backed-up shards into a cluster, or lists them. Init loads the manifests into shards
 * and metaData and settles the limits in force; Do then checks the files, imports the metadata and
 * uploads the shards. metaData changes its meaning on the way: it is the backed-up document until
 * restoreMeta, or the single-shard shortcut in Do, replaces it with the cluster's, while shardMap
 * links old ids to new ones. The upload steps read both, so they must come after that switch.
 */
#include "cmd/verezer-era/restore/restore.h"

#include <unistd.h>

#include <algorithm>

#include "cmd/verezer-era/config/command_line.h"
#include "cmd/verezer-era/restore/upload_source.h"
#include "platform/fmt/escape.h"
#include "platform/fmt/fmt.h"
#include "platform/os/atomic.h"
#include "platform/os/file.h"
#include "platform/time/duration.h"

namespace rivezara::cmd::verezer_era::restore {
namespace {

namespace bu = backup_util;
namespace sm = services::meta;

constexpr std::string_view kUsage =
    "Usage: verezer-era restore [options] ( <manifest> | <directory> )\n"
    "    Restores data backed up from a cluster\n"
    "\n"
    "Arguments:\n"
    "    <manifest> specifies the file to use. (only when -full is used)\n"
    "    <directory> specifies the directory where incremental backups were saved.\n"
    "\n"
    "Options:\n";

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Init calls this before anything is loaded, so only what the caller set counts: a new database
// needs an explicit database even if the manifest would later supply one. A policy without a
// database passes when a shard is given: policy "week" with shard 3 is accepted, policy "week"
// alone is refused.
Error CommandArgs::validate() const {
  if (!RetentionPolicy.empty() && Database.empty() && ShardID == 0) {
    return Error::New("database (db) is required when retention policy (rp) is specified");
  }
  if (!NewDatabase.empty() && Database.empty()) {
    return Error::New("database (db) is required when new database (newdb) is specified");
  }
  if (!NewRetentionPolicy.empty() && RetentionPolicy.empty()) {
    return Error::New(
        "retention policy (rp) is required when new retention policy (newrp) is specified");
  }
  return {};
}

void Command::print(std::string_view text) { (void)Stdout->Write(text); }

Error Command::Run(const std::vector<std::string>& args) {
  CommandArgs a;
  config::OptionSet fs("restore", flag::ErrorHandling::kExitOnError, *Stdout, *Stderr,
                       std::string(kUsage));
  fs->StringVar(&a.Database, "db", "", "Database to restore, if more than one in backup");
  fs->StringVar(&a.RetentionPolicy, "rp", "",
                "Retention policy to restore, if more than one in backup");
  fs->UintVar(&a.ShardID, "shard", 0, "Shard ID to restore");
  fs->Int64Var(&a.NewReplicationFactor, "newrf", 0,
               "New replication factor used during restore, capped to cluster size");
  fs->StringVar(&a.NewDatabase, "newdb", "", "Change database name when restoring, requires '-db'");
  fs->StringVar(&a.NewRetentionPolicy, "newrp", "",
                "Change retention policy name when restoring, requires '-rp'");
  fs->BoolVar(&a.Full, "full", false, "Perform a restore from a full backup");
  fs->BoolVar(&a.List, "list", false, "List the contents of the backup");
  RZ_RETURN_IF_ERROR(fs->Parse(args));
  a.Dir = fs->Arg(0);
  RZ_RETURN_IF_ERROR(Init(std::move(a)));
  return Do();
}

// Holds run.mu for the whole load. run.initialized goes false before the old state is cleared and
// true only after the last step, so a load that fails halfway is not left marked as ready.
Error Command::Init(CommandArgs args) {
  std::lock_guard lock(run.mu);
  RZ_RETURN_IF_ERROR(run.CheckIdle());
  if (args.Dir.empty()) return Error::New("manifest/directory is required");
  RZ_RETURN_IF_ERROR(args.validate());
  // A refusal before this point leaves the state of an earlier Init untouched.
  ca = std::move(args);
  run.initialized = false;
  if (!client) client = c.NewControlClient(*Stdout, *Stderr);
  fileCount = totalSize = 0;
  manifest = bu::Manifest();
  metaData = meta::Data();
  shards.clear();
  shardMap.clear();
  if (ca.Full) {
    RZ_RETURN_IF_ERROR(loadManifest(ca.Dir));
  } else {
    RZ_RETURN_IF_ERROR(loadIncremental(ca.Dir));
  }
  RZ_RETURN_IF_ERROR(applyManifestLimits());
  run.initialized = true;
  return {};
}

// Takes no lock because Init holds run.mu while loading. Sizes are the manifest's and count once
// however many owners a shard has: metadata of 10 bytes and shards of 100 and 200 give totalSize
// 310 and fileCount 3. Shard entries come with an empty name, since restoreShard adds theirs to
// progress after the upload.
void Command::count(const std::string& name, int64_t size) {
  if (!ca.CollectStats) return;
  totalSize += size;
  fileCount += 1;
  if (!name.empty()) progress.push_back(name);
}

// Needs ca.Dir to be the backup directory already. The name is read from a manifest and joined to
// that directory, so anything but a plain file name is refused before a path is built from it.
Error Command::loadMetaFile(const std::string& name) {
  if (!bu::IsPlainFileName(name)) {
    return errors::Errorf("invalid meta data filename: {}", fmt::Quote(name));
  }
  RZ_ASSIGN_OR_RETURN(std::string bytes, os::ReadRegularFile(ca.Dir + "/" + name));
  return metaData.UnmarshalBinary(bytes);
}

Error Command::loadManifest(std::string path) {
  print(fmt::format("Using manifest: {}\n", path));
  // loadMetaFile below and the later shard paths are built on ca.Dir, so it must change from the
  // manifest's path to its directory first.
  ca.Dir = os::DirOf(path);
  RZ_ASSIGN_OR_RETURN(manifest, bu::ReadManifest(path));
  count(manifest.Meta.FileName, manifest.Meta.Size);
  RZ_RETURN_IF_ERROR(loadMetaFile(manifest.Meta.FileName));
  for (const bu::Entry& e : manifest.Files) {
    // Of several entries with the same shard id, the last one is kept.
    shards[e.ShardID] = e;
    count("", e.Size);
  }
  return {};
}

Error Command::loadIncremental(std::string path) {
  RZ_ASSIGN_OR_RETURN(os::FileInfo info, os::Stat(path));
  if (!info.IsDir()) return Error::New("argument must be a directory unless -full is specified");
  ca.Dir = path;
  print(fmt::format("Using backup directory: {}\n", path));
  RZ_ASSIGN_OR_RETURN(bu::Incremental loaded, bu::LoadIncremental(path));
  // Restoring nothing would still import empty metadata into the cluster.
  if (!loaded.Meta) return errors::Errorf("no manifest files found in: {}", path);
  count(loaded.Meta->FileName, loaded.Meta->Size);
  shards = std::move(loaded.Shards);
  for (const auto& [id, e] : shards) count("", e.Size);
  print(fmt::format("Using meta backup: {}\n", loaded.Meta->FileName));
  return loadMetaFile(loaded.Meta->FileName);
}

// A limited manifest's database, policy and shard are the ones in force, each only when
// the manifest names it.
Error Command::applyManifestLimits() {
  // A limit the caller left out is filled in from the manifest, and one that differs is an error:
  // with a manifest for database "a", no database becomes "a" and "b" is refused.
  if (manifest.Limited && !manifest.Database.empty()) {
    if (!ca.Database.empty() && ca.Database != manifest.Database) {
      return errors::Errorf("database '{}' was not backed up in '{}'", ca.Database, ca.Dir);
    }
    ca.Database = manifest.Database;
    if (!manifest.Policy.empty()) {
      if (!ca.RetentionPolicy.empty() && ca.RetentionPolicy != manifest.Policy) {
        return errors::Errorf("retention policy '{}'.'{}' was not backed up in '{}'",
                              manifest.Database, ca.RetentionPolicy, ca.Dir);
      }
      ca.RetentionPolicy = manifest.Policy;
    }
    if (manifest.ShardID != 0) {
      if (ca.ShardID != 0 && ca.ShardID != manifest.ShardID) {
        return errors::Errorf("shard '{}' was not backed up in '{}'", ca.ShardID, ca.Dir);
      }
      ca.ShardID = manifest.ShardID;
    }
  }
  // When neither side names a database, the metadata's sole database becomes the limit; with none
  // or several the limit stays empty.
  if (manifest.Limited && manifest.Database.empty() && ca.Database.empty() &&
      metaData.Databases.size() == 1) {
    ca.Database = metaData.Databases[0].Name;
  }
  return {};
}

void Command::CancelRestore() { run.Cancel(); }

meta::control::RestoreMetaOptions Command::options() const {
  meta::control::RestoreMetaOptions o;
  o.Database = ca.Database;
  o.RetentionPolicy = ca.RetentionPolicy;
  o.ShardID = ca.ShardID;
  o.NewDatabase = ca.NewDatabase;
  o.NewRetentionPolicy = ca.NewRetentionPolicy;
  o.NewReplicationFactor = ca.NewReplicationFactor;
  return o;
}

// The file check, the snapshot and the upload source come before restoreMeta so that their
// failures leave the cluster unchanged. A failure after it returns at once and leaves the import
// and the finished uploads in place.
Error Command::Do() {
  RZ_RETURN_IF_ERROR(run.Begin());
  bu::RunState::Running running{run};

  const time::Time start = time::Now();
  if (ca.List) {
    RZ_ASSIGN_OR_RETURN(metaData,
                        meta::Restrict(&metaData, ca.Database, ca.RetentionPolicy, ca.ShardID));
    return show();
  }
  RZ_RETURN_IF_ERROR(checkShardFiles());
  bool skipMeta = false;
  // Only a restore of one shard can skip the import, so only that case fetches the cluster's
  // metadata.
  if (ca.ShardID != 0) {
    std::string bytes;
    RZ_RETURN_IF_ERROR(client->GetSnapshot(bytes));
    meta::Data cluster;
    RZ_RETURN_IF_ERROR(cluster.UnmarshalBinary(bytes));
    if (sameShard(cluster, metaData, ca.ShardID, options())) {
      print("Skipping meta restore for single, existing shard\n");
      shardMap = {{ca.ShardID, ca.ShardID}};
      // The uploads must go to the shard's current owners, not to those recorded at backup time,
      // so the cluster's document takes over here as the imported one does in restoreMeta.
      metaData = std::move(cluster);
      skipMeta = true;
    }
  }
  // Made before the cluster is changed: a run that cannot start its thread changes nothing.
  RZ_ASSIGN_OR_RETURN(const std::unique_ptr<UploadSource> source, UploadSource::New());
  if (!skipMeta) RZ_RETURN_IF_ERROR(restoreMeta());
  const int unmapped = reportUnmapped();
  int64_t total = 0;
  RZ_RETURN_IF_ERROR(restoreShards(*source, total));
  print(fmt::format("Restored from {} in {}, transferred {} bytes\n", ca.Dir,
                    time::FormatDuration(time::Since(start)), total));
  // Unmapped shards become an error only now, so that they do not keep the mapped ones from being
  // uploaded.
  if (unmapped > 0) return errors::Errorf("{} backed-up shards not restored", unmapped);
  return {};
}

// The replica count is raised in a copy, where 0 becomes 1 and 3 stays 3, so metaData remains the
// document as backed up for the mapping below.
Error Command::restoreMeta() {
  print("Restoring meta data... ");
  const time::Time start = time::Now();
  // A policy without replicas would give its restored shards no owner to upload to.
  meta::Data sent = metaData;
  for (sm::DatabaseInfo& db : sent.Databases) {
    for (sm::RetentionPolicyInfo& rp : db.RetentionPolicies)
      rp.ReplicaN = std::max<int64_t>(1, rp.ReplicaN);
  }
  RZ_ASSIGN_OR_RETURN(std::string bytes, sent.MarshalBinary());
  meta::control::RestoreMetaOptions opts = options();
  opts.Data.assign(bytes.begin(), bytes.end());
  std::string answer;
  if (Error err = client->RestoreMeta(opts, answer)) {
    print("Error.\n");
    return err;
  }
  meta::Data imported;
  RZ_RETURN_IF_ERROR(imported.UnmarshalBinary(answer));
  // The mapping compares both documents, so it has to run before the imported one replaces
  // metaData.
  shardMap = mapShardIDs(metaData, imported, opts);
  metaData = std::move(imported);
  print(fmt::format("Done. Restored in {}, {} shards mapped\n",
                    time::FormatDuration(time::Since(start)), shardMap.size()));
  return {};
}

// Compares with the names at backup time, not the new ones. An empty name or a zero id sets no
// limit: with shard 0 and database "db", each entry of "db" passes whatever its policy.
bool Command::selected(uint64_t id, const bu::Entry& e) const {
  return (ca.ShardID == 0 || id == ca.ShardID) &&
         (ca.Database.empty() || e.Database == ca.Database) &&
         (ca.RetentionPolicy.empty() || e.Policy == ca.RetentionPolicy);
}

// The name must be plain because it is joined to ca.Dir, and must end in .gz because the file is
// decompressed on the way to the owners.
bool Command::uploadable(const bu::Entry& e) {
  return e.Size != 0 && bu::IsPlainFileName(e.FileName) && EndsWith(e.FileName, ".gz");
}

Error Command::checkShardFiles() const {
  for (const auto& [id, e] : shards) {
    // Entries that would not be uploaded are passed over, so an odd file behind one of them cannot
    // stop the run.
    if (!selected(id, e) || !uploadable(e)) continue;
    // A missing file fails, or is not needed, when its shard's turn comes, as before.
    const std::string path = ca.Dir + "/" + e.FileName;
    auto info = os::Stat(path);
    if (info.ok() && !info->IsRegular()) {
      return errors::Errorf("failed to open file: {}", os::NotRegular(path));
    }
  }
  return {};
}

int Command::reportUnmapped() {
  int n = 0;
  for (const auto& [id, e] : shards) {
    // The file name plays no part here: an unmapped shard with data is counted even if its name
    // would have ruled out the upload.
    if (e.Size == 0 || shardMap.contains(id) || !selected(id, e)) continue;
    (void)Stderr->Write(
        fmt::format("Shard {} not restored: no matching shard in the cluster\n", id));
    ++n;
  }
  return n;
}

Error Command::restoreShards(UploadSource& source, int64_t& total) {
  std::map<uint64_t, std::string> addrs;
  // metaData is the cluster's document by now, so these are the addresses of the nodes that own
  // the new shards.
  for (const meta::NodeInfo& n : metaData.DataNodes) addrs[n.ID] = n.TCPHost;
  for (const Upload& up : planUploads(shardMap, shards, metaData)) {
    if (up.Entry == nullptr) {
      print(fmt::format("Skipping shard {}: no shard data\n", up.OldID));
      continue;
    }
    const bu::Entry& e = *up.Entry;
    if (!uploadable(e)) {
      print(fmt::format("Skipping invalid shard data filename: {}\n", fmt::Quote(e.FileName)));
      continue;
    }
    // Looked at between shards: once restoreShard is called, this loop does not check again until
    // that shard has gone to its owners.
    if (run.Canceled()) return Error::New("restore aborted by user");
    print(fmt::format("Restoring db {}, rp {}, shard {} to shard {}...\n",
                      fmt::EscapeControls(e.Database), fmt::EscapeControls(e.Policy), up.OldID,
                      up.NewID));
    RZ_RETURN_IF_ERROR(restoreShard(up, addrs, source, total));
  }
  return {};
}

// Sends the file to the owners in turn, decompressing it anew for each. The first failure ends the
// whole run, as restoreShards passes it straight on.
Error Command::restoreShard(const Upload& up, const std::map<uint64_t, std::string>& addrs,
                            UploadSource& source, int64_t& total) {
  // An upload whose target could not be resolved fails here, before its file is opened.
  RZ_ASSIGN_OR_RETURN(const meta::ShardRef to, up.To);
  const uint64_t oldID = up.OldID, newID = up.NewID;
  const bu::Entry& entry = *up.Entry;
  const time::Time start = time::Now();
  const std::string path = ca.Dir + "/" + entry.FileName;
  auto file = os::File::OpenRegular(path);
  if (!file.ok()) {
    print("Error.\n");
    return errors::Errorf("failed to open file: {}", file.error());
  }
  for (const sm::ShardOwner& owner : to.Shard->Owners) {
    // The upload to the previous owner has moved the file position, so each owner starts again
    // from the first byte.
    RZ_RETURN_IF_ERROR(file->Seek(0, SEEK_SET).error());
    auto a = addrs.find(owner.NodeID);
    // An owner that is not among the data nodes gets an empty address, which is handed to the
    // client as it is.
    const std::string addr = a == addrs.end() ? std::string() : a->second;
    print(fmt::format("Copying data to {}... ", fmt::EscapeControls(addr)));
    ShardReader& data = source.Begin(*file, entry.Size);
    Error err = client->RestoreShard(addr, to.Database->Name, to.RetentionPolicy->Name, newID,
                                     entry.Size, data, source.CopyBuffer());
    source.End();
    // The reader's error is looked at before the client's, because a bad file can make the client
    // fail too and the file is then the cause worth reporting.
    if (data.err()) {
      print("Error.\n");
      return errors::Errorf("corrupt shard file {}: {}", path, data.err());
    }
    if (err) {
      print("Error.\n");
      return errors::Errorf("error restore shard {} from {} to {}: {}\n", oldID, ca.Dir, addr, err);
    }
    // Added once per owner: a shard of 100 bytes with three owners adds 300.
    total += entry.Size;
  }
  if (Error err = file->Close()) {
    print("Error.\n");
    return err;
  }
  if (ca.CollectStats) {
    // Unlike count, this runs outside Init's lock, and other threads may be reading the progress.
    std::lock_guard lock(run.mu);
    progress.push_back(entry.FileName);
  }
  print(fmt::format("Done. Restored shard {} into shard {} in {}, {} bytes transferred\n", oldID,
                    newID, time::FormatDuration(time::Since(start)),
                    entry.Size * static_cast<int64_t>(to.Shard->Owners.size())));
  return {};
}

}  // namespace rivezara::cmd::verezer_era::restore
