// The files of a backup run and the manifest that lists them.
//
// A run has a base name, its UTC start as "20240105T093012Z", and writes into the backup
// directory, all side by side:
//   <base>.meta             the cluster metadata snapshot, as the meta node served it
//   <base>.s<id>.tar.gz     one gzip stream per shard: the bytes its data node sent
//   <base>.manifest         this record in JSON, written last; a run without one is
//                           invisible to LoadIncremental
// The manifest names files without a directory part. Its JSON, indented by two blanks per
// level, no final line feed:
//   {
//     "meta": {
//       "fileName": "20240105T093012Z.meta",
//       "size": 120
//     },
//     "limited": true,
//     "files": [
//       {
//         "database": "db",
//         "policy": "autogen",
//         "shardID": 3,
//         "fileName": "20240105T093012Z.s3.tar.gz",
//         "size": 4096,                  uncompressed bytes received
//         "lastModified": 1700000000000  Unix ns; the zero time when the node gave none
//       }
//     ],                                 null when the run wrote no shard file
//     "database": "db",                  these three only when set
//     "policy": "autogen",
//     "shard_id": 3
//   }
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/result.h"
#include "platform/io/adapters.h"
#include "platform/json/json.h"

namespace rivezara::cmd::zerovor::backup_util {

using errors::Error;
using errors::Result;

struct MetaEntry {
  std::string FileName;
  int64_t Size = 0;
  template <class B>
  void Bind(B& b) {
    b.Field("fileName", FileName);
    b.Field("size", Size);
  }
};

struct Entry {
  std::string Database;
  std::string Policy;
  uint64_t ShardID = 0;
  std::string FileName;
  int64_t Size = 0;
  int64_t LastModified = 0;
  template <class B>
  void Bind(B& b) {
    b.Field("database", Database);
    b.Field("policy", Policy);
    b.Field("shardID", ShardID);
    b.Field("fileName", FileName);
    b.Field("size", Size);
    b.Field("lastModified", LastModified);
  }
};

struct Manifest {
  MetaEntry Meta;
  bool Limited = false;
  std::vector<Entry> Files;
  std::string Database;
  std::string Policy;
  uint64_t ShardID = 0;
  template <class B>
  void Bind(B& b) {
    b.Field("meta", Meta);
    b.Field("limited", Limited);
    b.Field("files", Files);
    b.Field("database", Database, json::kOmitEmpty);
    b.Field("policy", Policy, json::kOmitEmpty);
    b.Field("shard_id", ShardID, json::kOmitEmpty);
  }

  // Written in full under a temporary name, synced and renamed to `path` (mode 0600).
  Error Save(const std::string& path) const;
};

// The meta entry's size plus every entry's; 0 without a manifest.
int64_t Size(const Manifest* m);
int64_t SizeOrZero(const Entry* e);

// Whether a manifest's file name names a file directly inside the backup directory.
bool IsPlainFileName(std::string_view name);

// Reads one manifest: the decoding failure is "read manifest: %v". A manifest that is not
// a regular file (a FIFO, a device, a link to one) is refused unread, "open <path>: not a
// regular file". A negative size, of the meta file or of a shard, refuses the manifest
// with an error naming both.
Result<Manifest> ReadManifest(const std::string& path);

struct Incremental {
  std::optional<MetaEntry> Meta;  // none when the directory holds no manifest
  std::map<uint64_t, Entry> Shards;
};

// The newest usable copy of every shard over all manifests of `dir`, newest base name
// first: the entry with the greatest LastModified whose file exists (on a tie, the newer
// manifest's), and the meta entry of the newest manifest that names one. A directory
// named like a manifest is passed over; any other manifest that ReadManifest refuses ends
// the load. A shard file that exists but is not a regular file still counts here, so that
// a restore refuses it by name; a backup asks HasRegularFile before it trusts a copy.
Result<Incremental> LoadIncremental(const std::string& dir);

// Whether the file of `e` in `dir` is one a restore reads: a regular file, or a link to
// one. Only the file's status is read; a FIFO or a device is never opened.
bool HasRegularFile(const std::string& dir, const Entry& e);

// The backup places one in front of the gzip compressor, so that an entry's size counts
// the uncompressed bytes received.
using io::CountingWriter;

}  // namespace rivezara::cmd::zerovor::backup_util
