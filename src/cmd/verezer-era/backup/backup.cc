/*
 * Copies cluster metadata and selected shards into a directory, in two phases that share the
 * command's fields. Init checks the arguments, fetches and decodes the metadata snapshot, and
 * settles the filters. Do then writes the metadata file, walks the shards and saves a manifest of
 * what was copied. The metadata step must come first because it fixes fileBase, which names every
 * later file of the run. The filters in ca steer both the size estimate and the copy through the
 * same walk, so the two see the same shards.
 */
#include "cmd/verezer-era/backup/backup.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "cmd/verezer-era/config/command_line.h"
#include "platform/fmt/escape.h"
#include "platform/fmt/fmt.h"
#include "platform/gzip/writer.h"
#include "platform/os/atomic.h"
#include "platform/os/dir.h"
#include "platform/os/file.h"
#include "platform/time/duration.h"
#include "tsdb/errors.h"

namespace rivezara::cmd::verezer_era::backup {
namespace {

namespace bu = backup_util;

constexpr std::string_view kUsage =
    "Usage: verezer-era backup [options] <dir>\n"
    "    Downloads a snapshot of the data from data nodes to a directory.\n"
    "\n"
    "Arguments:\n"
    "    <dir> is the directory to write the backup.\n"
    "\n"
    "Options:\n";

// Zero-padded UTC with a resolution of one second: 5 March 2024, 07:08:09 UTC gives
// 20240305T070809Z. Two runs within one second therefore start from the same name, which
// claimBaseName sorts out.
std::string BaseName(const time::Time& t) {
  time::Civil c = t.UTC().ToCivil();
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

// "ADDR, db DB, rp RP, shard ID" of the progress lines, the meta node's names escaped.
std::string ShardPlace(const std::string& addr, const std::string& db, const std::string& rp,
                       uint64_t id) {
  return fmt::format("{}, db {}, rp {}, shard {}", fmt::EscapeControls(addr),
                     fmt::EscapeControls(db), fmt::EscapeControls(rp), id);
}

}  // namespace

std::string String(Strategy s) {
  switch (s) {
    case Strategy::Full:
      return "full";
    case Strategy::OnlyMeta:
      return "only-meta";
    default:
      return "incremental";
  }
}

Error CommandArgs::validate() const {
  if (Dir.empty()) return Error::New("directory is required");
  // A policy name alone would match policies of that name in every database. The check runs before
  // checkShard can fill in the database, so -rp with -shard needs -db too.
  if (!RetentionPolicy.empty() && Database.empty()) {
    return Error::New("database (db) is required when retention policy (rp) is specified");
  }
  return {};
}

// A failed write of a progress line is ignored and does not fail the backup.
void Command::print(std::string_view text) { (void)Stdout->Write(text); }

Error Command::Run(const std::vector<std::string>& args) {
  CommandArgs a;
  config::OptionSet fs("backup", flag::ErrorHandling::kContinueOnError, *Stdout, *Stderr,
                       std::string(kUsage));
  fs->StringVar(&a.Database, "db", "", "Database to backup");
  fs->StringVar(&a.RetentionPolicy, "rp", "", "Retention policy to backup");
  fs->UintVar(&a.ShardID, "shard", 0, "Shard ID to backup");
  fs->StringVar(&a.Addr, "from", "", "Data node TCP address to prefer when backing up");
  fs->BoolVar(&a.Full, "full", false,
              "Perform an full backup. This is deprecated in favour of -strategy=full");
  fs->StringVar(&a.Strategy, "strategy", "incremental",
                "Select the strategy to use. When -full is set strategy gets forced to full as "
                "well");
  RZ_RETURN_IF_ERROR(fs->Parse(args));
  a.Dir = fs->Arg(0);
  // Text other than "full" and "only-meta" is not rejected: it selects Incremental.
  a.strategy = a.Strategy == "full"        ? Strategy::Full
               : a.Strategy == "only-meta" ? Strategy::OnlyMeta
                                           : Strategy::Incremental;
  // Applied last, so -full wins even over -strategy=only-meta.
  if (a.Full) a.strategy = Strategy::Full;
  RZ_RETURN_IF_ERROR(Init(std::move(a)));
  return Do();
}

Error Command::Init(CommandArgs args) {
  // Held for the whole of Init, the metadata fetch included, so other threads that need run.mu
  // wait that long.
  std::lock_guard lock(run.mu);
  RZ_RETURN_IF_ERROR(run.CheckIdle());
  RZ_RETURN_IF_ERROR(args.validate());
  ca = std::move(args);
  // Cleared before the state is rebuilt and set again only at the end, so an Init that fails
  // half-way is not taken for a usable one.
  run.initialized = false;
  // A client from SetClient or from an earlier Init is kept and used again.
  if (!client) client = c.NewControlClient(*Stdout, *Stderr);
  // Must precede loadMeta, which adds the metadata file to both totals.
  if (ca.CollectStats) fileCount = totalSize = 0;
  RZ_RETURN_IF_ERROR(loadMeta());
  RZ_RETURN_IF_ERROR(checkShard());
  fileBase = BaseName(time::Now());
  // Comes after checkShard, whose filled-in filters decide which shards are counted.
  if (ca.CollectStats) RZ_RETURN_IF_ERROR(setShardSizeEstimate());
  run.initialized = true;
  return {};
}

Error Command::loadMeta() {
  std::string bytes;
  RZ_RETURN_IF_ERROR(client->GetSnapshot(bytes));
  fileCount += 1;
  totalSize += bytes.size();
  // Decoded into a local first: a snapshot that does not decode leaves the previous snapshot,
  // metaData and nodes in place.
  meta::Data data;
  RZ_RETURN_IF_ERROR(data.UnmarshalBinary(bytes));
  snapshot = std::move(bytes);
  metaData = std::move(data);
  nodes.clear();
  for (const meta::NodeInfo& n : metaData.DataNodes) nodes[n.ID] = n;
  return {};
}

// Turns a shard ID into a full set of filters. With -shard 3 alone, where shard 3 lies in database
// "a" and policy "b", ca ends up with "a" and "b", so the walk and the manifest name the exact
// place. A database or policy that was given must agree with the real one. ID 0 means no shard was
// chosen.
Error Command::checkShard() {
  if (ca.ShardID == 0) return {};
  errors::Result<meta::ShardLocationInfo> loc = metaData.ShardLocation(ca.ShardID);
  if (!loc.ok()) return errors::Errorf("shard '{}' not found", ca.ShardID);
  if (!ca.Database.empty() && ca.Database != loc->Database.Name) {
    return errors::Errorf("shard '{}' is not in database '{}', but is in '{}'", ca.ShardID,
                          ca.Database, loc->Database.Name);
  }
  ca.Database = loc->Database.Name;
  if (!ca.RetentionPolicy.empty() && ca.RetentionPolicy != loc->RetentionPolicy.Name) {
    return errors::Errorf("shard '{}' is not in retention policy '{}', but it is in '{}'",
                          ca.ShardID, ca.RetentionPolicy, loc->RetentionPolicy.Name);
  }
  ca.RetentionPolicy = loc->RetentionPolicy.Name;
  return {};
}

// The run's base name is claimed by creating the metadata file's temporary file new: a
// name is taken when that fails, or when the directory already holds a file of that base
// (a finished run, or what a run cut short left). Whatever the order in which two runs
// get here, one of them finds the other's file and moves on, so they never share a base.
// Each retry waits for the next second.
Result<os::AtomicFile> Command::claimBaseName() {
  for (;;) {
    {
      auto file = os::AtomicFile::Create(ca.Dir + "/" + fileBase + ".meta", 0600);
      if (file.ok()) {
        RZ_ASSIGN_OR_RETURN(bool taken, baseTaken(file->TempPath()));
        if (!taken) return file;
      } else if (!os::IsExist(file.error())) {
        // Errors other than an existing file, such as a missing directory, end the loop, since
        // waiting for another name would not cure them.
        return file.error();
      }
    }  // a claim of a taken base is given up before the wait
    const time::Time now = time::Now();
    // Sleeps for the rest of the current second: at 250,000,000 ns past it, the wait is
    // 750,000,000 ns.
    std::this_thread::sleep_for(std::chrono::nanoseconds(time::Second - now.Nanosecond()));
    fileBase = BaseName(time::Now());
  }
}

Result<bool> Command::baseTaken(const std::string& claim) const {
  RZ_ASSIGN_OR_RETURN(std::vector<os::DirEntry> entries, os::ReadDir(ca.Dir));
  const std::string prefix = fileBase + ".";
  // The run's own temporary file carries the prefix too and must be left out, or every claim would
  // look taken.
  const std::string_view own = std::string_view(claim).substr(claim.rfind('/') + 1);
  return std::any_of(entries.begin(), entries.end(), [&](const os::DirEntry& e) {
    return e.name.starts_with(prefix) && e.name != own;
  });
}

// An empty name or a zero ID lets everything through at its level. The first error from fn ends
// the whole walk, so a callback that only wants to pass over a shard returns an empty error.
template <class F>
Error Command::eachShard(F&& fn) {
  for (const auto& db : metaData.Databases) {
    if (!ca.Database.empty() && db.Name != ca.Database) continue;
    for (const auto& rp : db.RetentionPolicies) {
      if (!ca.RetentionPolicy.empty() && rp.Name != ca.RetentionPolicy) continue;
      for (const auto& sg : rp.ShardGroups) {
        for (const auto& sh : sg.Shards) {
          if (ca.ShardID != 0 && sh.ID != ca.ShardID) continue;
          RZ_RETURN_IF_ERROR(fn(db.Name, rp.Name, sh));
        }
      }
    }
  }
  return {};
}

// The preferred address wins if it belongs to a known owner; otherwise the known owner with the
// lowest ID does, whatever the order of Owners. With owners 9, 2 and 5, where 2 is not in nodes,
// the result is node 5, or node 9 if -from equals its address. A -from that owns no copy of the
// shard is passed over without an error.
std::string Command::selectHost(const services::meta::ShardInfo& shard) const {
  const meta::NodeInfo* lowest = nullptr;
  for (const auto& owner : shard.Owners) {
    auto it = nodes.find(owner.NodeID);
    if (it == nodes.end()) continue;  // not a known data node: never a source
    if (!ca.Addr.empty() && it->second.TCPHost == ca.Addr) return it->second.TCPHost;
    if (lowest == nullptr || it->second.ID < lowest->ID) lowest = &it->second;
  }
  return lowest == nullptr ? std::string() : lowest->TCPHost;
}

// Adds the size each shard's node reports, without regard to the strategy or to copies already in
// the directory, so an incremental run may transfer less. Shards of 201,000, 1 and 204,000 bytes
// add 3 files and 405,001 bytes to the metadata's share. Shards without a usable owner or without
// data add nothing; other status errors fail Init.
Error Command::setShardSizeEstimate() {
  return eachShard(
      [&](const std::string&, const std::string&, const services::meta::ShardInfo& sh) -> Error {
        if (sh.Owners.empty()) return {};
        std::string addr = selectHost(sh);
        if (addr.empty()) return {};
        auto st = client->ShardStatus(addr, sh.ID);
        if (st.ok()) {
          fileCount += 1;
          totalSize += st->Size;
          return {};
        }
        if (st.error().Is(tsdb::ErrShardNotFound)) return {};
        return errors::Errorf("failed to determine shard status for shard {} from host '{}': {}",
                              sh.ID, addr, st.error());
      });
}

void Command::CancelBackup() { run.Cancel(); }

void Command::addProgress(const std::string& name) {
  if (!ca.CollectStats) return;
  std::lock_guard lock(run.mu);
  progress.push_back(name);
}

Error Command::Do() {
  RZ_RETURN_IF_ERROR(run.Begin());
  // Lives until Do returns, so the early returns below are covered as well.
  bu::RunState::Running running{run};
  if (ca.CollectStats) {
    std::lock_guard lock(run.mu);
    progress.clear();
    progress.reserve(fileCount);
  }

  const time::Time start = time::Now();
  // Read before this run writes anything, so shards describes only what earlier runs left.
  RZ_ASSIGN_OR_RETURN(bu::Incremental previous, bu::LoadIncremental(ca.Dir));
  shards = std::move(previous.Shards);
  manifest = bu::Manifest();
  RZ_RETURN_IF_ERROR(backupMeta());
  if (ca.strategy != Strategy::OnlyMeta) RZ_RETURN_IF_ERROR(backupShards());
  RZ_RETURN_IF_ERROR(saveManifest());
  print(fmt::format("Backed up to {} in {}, transferred {} bytes\n", ca.Dir,
                    time::FormatDuration(time::Since(start)), bu::Size(&manifest)));
  // Files lists shard copies only, as the metadata has its own field. The message therefore also
  // follows a metadata-only run and an incremental run that found everything up to date.
  if (manifest.Files.empty()) (void)Stderr->Write("No shards backed up.\n");
  return {};
}

Error Command::backupMeta() {
  print("Backing up meta data... ");
  // The snapshot as it was served and decoded; it may hold metadata of other users.
  // Written like every file of the run, so that a crash never leaves a short one.
  auto file = claimBaseName();
  Error err = file.ok() ? file->Write(snapshot) : file.error();
  // Reached only when both the claim and the write succeeded; without a commit nothing appears
  // under the final name.
  if (!err) err = file->Commit();
  if (err) {
    print("Error.\n");
    return err;
  }
  // Built after the claim, which may have moved fileBase on to a later second.
  const std::string name = fileBase + ".meta";
  manifest.Meta = {name, static_cast<int64_t>(snapshot.size())};
  print(fmt::format("Done. {} bytes transferred\n", snapshot.size()));
  addProgress(name);
  return {};
}

Error Command::backupShards() {
  RZ_ASSIGN_OR_RETURN(compressors, gzip::Workers::Start());
  // The error is kept rather than returned at once, so the compressors are released after a
  // failure too.
  Error err = eachShard([&](const std::string& db, const std::string& rp,
                            const services::meta::ShardInfo& sh) -> Error {
    if (sh.Owners.empty()) {
      print(fmt::format("Skipping shard '{}' because it has no owners...\n", sh.ID));
      return {};
    }
    // Looked at once per shard, before its copy begins. The error ends the run before the manifest
    // is saved.
    if (run.Canceled()) return Error::New("backup aborted by user");
    return backupShard(db, rp, sh);
  });
  compressors.reset();  // its threads and kept blocks go with the run
  return err;
}

// An empty error covers skipped shards as well as copied ones: no known owner, no data, or an
// unchanged earlier copy. Only real failures come back as errors and end the run.
Error Command::backupShard(const std::string& db, const std::string& rp,
                           const services::meta::ShardInfo& shard) {
  const uint64_t id = shard.ID;
  const std::string addr = selectHost(shard);
  if (addr.empty()) {
    print(fmt::format("Skipping shard '{}' because none of its owners is a known data node...\n",
                      id));
    return {};
  }
  auto status = client->ShardStatus(addr, id);
  if (!status.ok()) {
    if (!status.error().Is(tsdb::ErrShardNotFound)) {
      return errors::Errorf("failed to determine shard status for shard {} from host '{}': {}", id,
                            addr, status.error());
    }
    print(fmt::format("Shard {} has no data, skipping.\n", id));
    return {};
  }

  const std::string name = fmt::format("{}.s{}.tar.gz", fileBase, id);
  // A status without a time (the zero time) never matches: such a shard is always copied.
  // So is one whose newest copy a restore would refuse (a FIFO, a device, a directory).
  const int64_t lastModified = status->LastModified.UnixNano();
  auto prev = shards.find(id);
  // The times must be equal to the nanosecond; a shard whose time went backwards is copied again.
  if (ca.strategy != Strategy::Full && prev != shards.end() && !status->LastModified.IsZero() &&
      prev->second.LastModified == lastModified && bu::HasRegularFile(ca.Dir, prev->second)) {
    print("Node " + ShardPlace(addr, db, rp, id) + " backup is up to date. Skipping.\n");
    return {};
  }

  const time::Time start = time::Now();
  // Created only once a copy is known to be needed, so skipped shards leave no file behind.
  auto file = os::AtomicFile::Create(ca.Dir + "/" + name, 0600);
  if (!file.ok()) {
    print("Error.\n");
    return errors::Errorf("failed to create file: {}", file.error());
  }
  // copyShard also succeeds when the shard has vanished, so the entry count tells the cases apart:
  // 2 before and 2 after means nothing was copied, while 3 means the last entry is this shard.
  const size_t entries = manifest.Files.size();
  RZ_RETURN_IF_ERROR(copyShard(addr, db, rp, id, *file, lastModified, name));
  if (manifest.Files.size() == entries) return {};  // gone since its status: nothing written
  print(fmt::format("Done. Backed up in {}, {} bytes transferred\n",
                    time::FormatDuration(time::Since(start)), manifest.Files.back().Size));
  return {};
}

Error Command::copyShard(const std::string& addr, const std::string& db, const std::string& rp,
                         uint64_t id, os::AtomicFile& file, int64_t lastModified,
                         const std::string& name) {
  print("Backing up node " + ShardPlace(addr, db, rp, id) + "... ");
  int64_t received = 0;
  {
    gzip::Writer gz(file, *compressors);
    // Counts ahead of compression, so received, and the size in the manifest, is that of the raw
    // snapshot and not of the file on disk.
    bu::CountingWriter counter(gz);
    uint64_t announced = 0;
    Error err = client->BackupShard(addr, id, counter, &announced);
    received = counter.Total;
    // Must be tested before the general error check, which would fail the whole run for a shard
    // that was merely dropped.
    if (err.Is(tsdb::ErrShardNotFound)) {
      // Gone since its status was read: no file and no entry, as for a shard without data.
      file.Abort();
      print(fmt::format("Shard {} has no data, skipping.\n", id));
      return {};
    }
    if (err) {
      print("Error.\n");
      return errors::Errorf("error backing up shard {} from {} to {}: {}\n", id, addr, ca.Dir, err);
    }
    // Fewer bytes than announced failed above; more may be a node that counts its
    // snapshot's files without the archive's own headers.
    if (announced != 0 && static_cast<uint64_t>(received) > announced) {
      (void)Stderr->Write(
          fmt::format("Warning: shard {}: the data node announced {} bytes, {} bytes arrived\n", id,
                      announced, received));
    }
    // Finishes the gzip stream, so it has to succeed before the commit; otherwise an incomplete
    // archive would get the final name.
    if (Error e = gz.Close()) {
      print("Error.\n");
      return e;
    }
  }
  if (Error e = file.Commit()) {
    print("Error.\n");
    return e;
  }
  // Recorded only after the commit, so the manifest names no unfinished file. lastModified was
  // read before the snapshot began: if the shard changes during the copy, its time differs at the
  // next incremental run and it is copied again.
  manifest.Files.push_back(bu::Entry{db, rp, id, name, received, lastModified});
  addProgress(name);
  return {};
}

// Marks a filtered run as limited, so its manifest does not pass for one of the whole cluster.
// After checkShard, a run with only -shard records the database and policy too.
Error Command::saveManifest() {
  if (!ca.Database.empty() || !ca.RetentionPolicy.empty() || ca.ShardID != 0) {
    manifest.Limited = true;
    manifest.Database = ca.Database;
    manifest.Policy = ca.RetentionPolicy;
    manifest.ShardID = ca.ShardID;
  }
  return manifest.Save(ca.Dir + "/" + fileBase + ".manifest");
}

}  // namespace rivezara::cmd::verezer_era::backup
