// A small cluster for the backup and restore tests: a meta node stand-in serving a
// metadata snapshot and two data node stand-ins holding the shards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "meta/data.h"
#include "platform/os/file.h"
#include "platform/os/test_dir.h"
#include "tests/support/data_stub.h"
#include "tests/support/meta_stub.h"
#include "tests/support/process.h"

namespace rivezara::tests {

namespace sm = services::meta;

inline sm::ShardGroupInfo Group(uint64_t id, int64_t start_s, int64_t end_s,
                                std::vector<sm::ShardInfo> shards) {
  sm::ShardGroupInfo g;
  g.ID = id;
  g.StartTime = time::Time::FromUnix(start_s, 0);
  g.EndTime = time::Time::FromUnix(end_s, 0);
  g.Shards = std::move(shards);
  return g;
}

// Bytes that compress a little and differ from shard to shard.
inline std::string ShardBytes(uint64_t id, size_t n) {
  std::string s(n, '\0');
  uint64_t x = id * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>('a' + (x % 16));
  }
  return s;
}

// The metadata snapshot of a cluster of one data node at `addr` (node 1) holding `shards`
// of "db", all in group 10 [0, 3600) of its policy "autogen".
inline std::string OneNodeSnapshot(const std::string& addr, const std::vector<uint64_t>& shards) {
  meta::Data doc;
  doc.DataNodes = {{1, "", addr, false, {}}};
  doc.MaxNodeID = 1;
  std::vector<sm::ShardInfo> infos;
  for (uint64_t id : shards) infos.push_back({id, {{1}}});
  sm::RetentionPolicyInfo autogen = sm::DefaultRetentionPolicyInfo();
  autogen.ShardGroups = {Group(10, 0, 3600, std::move(infos))};
  doc.Databases = {{"db", "autogen", {autogen}, {}}};
  doc.MaxShardGroupID = 10;
  doc.MaxShardID = shards.empty() ? 0 : *std::max_element(shards.begin(), shards.end());
  return *doc.MarshalBinary();
}

// Names in `dir` ending in `suffix`, sorted.
inline std::vector<std::string> NamesEndingIn(const std::filesystem::path& dir,
                                              const std::string& suffix) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string n = e.path().filename();
    if (n.ends_with(suffix)) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The decompressed content of a backup file, checked by the system's gzip.
inline std::string GunzipChecked(const std::string& path) {
  ProcessResult t = RunProcess("/bin/sh", {"-c", "exec gzip -t \"$0\"", path});
  EXPECT_EQ(t.status, 0) << path << ": " << t.err;
  return RunProcess("/bin/sh", {"-c", "exec gzip -dc \"$0\"", path}).out;
}

// Database "db": policy "autogen" with group 10 [0, 3600) holding shards 1 (owners 1, 2) and
// 2 (owner 2), group 11 [3600, 7200) holding shard 3 (owner 1); policy "short" with group
// 12 holding shard 4 (owner 2). Database "db2": group 13 holding shard 5 without owners.
// Data node 1 is `n1`, data node 2 `n2`; node 2 does not hold shard 2.
class BackupCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = DataStub::Start();
    auto b = DataStub::Start();
    ASSERT_TRUE(a.ok() && b.ok());
    n1 = std::move(a).value();
    n2 = std::move(b).value();

    doc.DataNodes = {{1, "", n1->Addr(), false, {}}, {2, "", n2->Addr(), false, {}}};
    doc.MaxNodeID = 2;
    sm::RetentionPolicyInfo autogen = sm::DefaultRetentionPolicyInfo();
    autogen.ShardGroups = {Group(10, 0, 3600, {{1, {{1}, {2}}}, {2, {{2}}}}),
                           Group(11, 3600, 7200, {{3, {{1}}}})};
    sm::RetentionPolicyInfo brief = sm::NewRetentionPolicyInfo("short");
    brief.ReplicaN = 0;
    brief.ShardGroups = {Group(12, 0, 3600, {{4, {{2}}}})};
    sm::RetentionPolicyInfo other = sm::DefaultRetentionPolicyInfo();
    other.ShardGroups = {Group(13, 0, 3600, {{5, {}}})};
    doc.Databases = {{"db", "autogen", {autogen, brief}, {}}, {"db2", "autogen", {other}, {}}};
    doc.MaxShardGroupID = 13;
    doc.MaxShardID = 5;
    snapshot = *doc.MarshalBinary();
    meta.On("GET", "/", {{200, snapshot, {}, {}}});

    for (uint64_t id : {1, 3}) SetShard(*n1, id);
    for (uint64_t id : {1, 4}) SetShard(*n2, id);
  }

  void SetShard(DataStub& node, uint64_t id, int64_t modified_s = 1'700'000'000) {
    StubShard s;
    s.data = ShardBytes(id, 200'000 + id * 1000);
    s.last_modified = time::Time::FromUnix(modified_s + static_cast<int64_t>(id), 0);
    node.SetShard(id, std::move(s));
  }

  ProcessResult Tool(std::vector<std::string> args, const ProcessOptions& options = {}) {
    args.insert(args.begin(), {"-bind", meta.Addr()});
    return RunTool(args, options);
  }

  // Names in the backup directory ending in `suffix`, sorted.
  std::vector<std::string> Files(const std::string& suffix) const {
    return NamesEndingIn(dir.path(), suffix);
  }

  std::string Read(const std::string& name) const { return *os::ReadFile(dir / name); }

  // The decompressed content of a backup file, checked by the system's gzip.
  std::string Gunzip(const std::string& name) const { return GunzipChecked(dir / name); }

  MetaStub meta;
  std::unique_ptr<DataStub> n1, n2;
  meta::Data doc;
  std::string snapshot;
  os::TestDir dir;
};

}  // namespace rivezara::tests
