// The options of a metadata restore: what a restore sends to a meta node and what the
// node's import (ImportData of Data) reads. The control client names this record
// meta::control::RestoreMetaOptions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/json/json.h"

namespace rivezara::meta {

struct RestoreMetaOptions {
  json::Bytes Data;             // a cluster metadata snapshot (Data::MarshalBinary); base64 in JSON
  bool Force = false;           // not consulted by the import
  std::string Database;         // empty: no database named
  std::string RetentionPolicy;  // empty: every policy of the database
  uint64_t ShardID = 0;         // 0: every shard
  std::string NewDatabase;      // empty: the database's own name
  std::string NewRetentionPolicy;    // empty: the policy's own name
  int64_t NewReplicationFactor = 0;  // 0: each policy's own replica count

  template <class B>
  void Bind(B& b) {
    b.Field("data", Data);
    b.Field("force", Force, json::kOmitEmpty);
    b.Field("database", Database, json::kOmitEmpty);
    b.Field("retention-policy", RetentionPolicy, json::kOmitEmpty);
    b.Field("shard-id", ShardID, json::kOmitEmpty);
    b.Field("new-database", NewDatabase, json::kOmitEmpty);
    b.Field("new-retention-policy", NewRetentionPolicy, json::kOmitEmpty);
    b.Field("new-replication-factor", NewReplicationFactor, json::kOmitEmpty);
  }
};

}  // namespace rivezara::meta
