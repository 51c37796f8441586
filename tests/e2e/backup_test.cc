// backup through the real binary against loopback meta and data nodes.
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/fmt/fmt.h"
#include "platform/time/time.h"
#include "tests/e2e/backup_fixture.h"

namespace rivezara::tests {
namespace {

struct Want {
  std::string db, rp;
  uint64_t id;
  size_t size;
  int64_t modified_ns;
};

// The manifest as the tool writes it.
std::string ManifestText(const std::string& base, size_t meta_size, const std::vector<Want>& files,
                         const std::string& limits = "") {
  std::string s = "{\n  \"meta\": {\n    \"fileName\": \"" + base +
                  ".meta\",\n    \"size\": " + std::to_string(meta_size) +
                  "\n  },\n  \"limited\": " + (limits.empty() ? "false" : "true") +
                  ",\n  \"files\": ";
  if (files.empty()) {
    s += "null";
  } else {
    s += "[\n";
    for (size_t i = 0; i < files.size(); ++i) {
      const Want& f = files[i];
      s += "    {\n      \"database\": \"" + f.db + "\",\n      \"policy\": \"" + f.rp +
           "\",\n      \"shardID\": " + std::to_string(f.id) + ",\n      \"fileName\": \"" + base +
           ".s" + std::to_string(f.id) + ".tar.gz\",\n      \"size\": " + std::to_string(f.size) +
           ",\n      \"lastModified\": " + std::to_string(f.modified_ns) + "\n    }" +
           (i + 1 < files.size() ? ",\n" : "\n");
    }
    s += "  ]";
  }
  return s + limits + "\n}";
}

std::string Base(const std::string& manifest) {
  return manifest.substr(0, manifest.size() - std::string(".manifest").size());
}

// Elapsed times vary from run to run.
std::string Timeless(const std::string& out) {
  std::string s = out;
  RE2::GlobalReplace(&s, " in [0-9.hmsµn]+", " in T");
  return s;
}

int64_t Ns(uint64_t id) { return (1'700'000'000 + static_cast<int64_t>(id)) * 1'000'000'000; }

// The base name a run would take `ahead` seconds from now.
std::string BaseAhead(int ahead) {
  time::Civil c = time::Now().Add(ahead * time::Second).UTC().ToCivil();
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

class BackupTest : public BackupCluster {
 protected:
  // Every shard file a manifest of this directory lists holds the gzip of its shard's
  // bytes, of the size the manifest gives.
  void ExpectSoundFiles(const std::string& manifest) {
    const std::string text = Read(manifest);
    re2::StringPiece in(text);
    std::string name, size;
    int files = 0;
    while (RE2::FindAndConsume(&in, R"re("fileName": "([^"]+\.s\d+\.tar\.gz)",\s*"size": (\d+))re",
                               &name, &size)) {
      ++files;
      const uint64_t id = std::stoull(name.substr(name.find(".s") + 2));
      EXPECT_TRUE(Gunzip(name) == ShardBytes(id, std::stoull(size))) << manifest << ": " << name;
    }
    EXPECT_EQ(files, 3) << text;
  }
};

TEST_F(BackupTest, IncrementalRunsCopyOnlyChangedShards) {
  ProcessResult r = Tool({"backup", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> manifests = Files(".manifest");
  ASSERT_EQ(manifests.size(), 1u);
  const std::string b1 = Base(manifests[0]);
  const size_t s1 = 201'000, s3 = 203'000, s4 = 204'000;
  EXPECT_EQ(Timeless(r.out),
            "Backing up meta data... Done. " + std::to_string(snapshot.size()) +
                " bytes transferred\n"
                "Backing up node " +
                n1->Addr() + ", db db, rp autogen, shard 1... Done. Backed up in T, " +
                std::to_string(s1) +
                " bytes transferred\n"
                "Shard 2 has no data, skipping.\n"
                "Backing up node " +
                n1->Addr() + ", db db, rp autogen, shard 3... Done. Backed up in T, " +
                std::to_string(s3) +
                " bytes transferred\n"
                "Backing up node " +
                n2->Addr() + ", db db, rp short, shard 4... Done. Backed up in T, " +
                std::to_string(s4) +
                " bytes transferred\n"
                "Skipping shard '5' because it has no owners...\n"
                "Backed up to " +
                dir.path() + " in T, transferred " +
                std::to_string(snapshot.size() + s1 + s3 + s4) + " bytes\n");
  EXPECT_EQ(Read(manifests[0]), ManifestText(b1, snapshot.size(),
                                             {{"db", "autogen", 1, s1, Ns(1)},
                                              {"db", "autogen", 3, s3, Ns(3)},
                                              {"db", "short", 4, s4, Ns(4)}}));
  EXPECT_EQ(Read(b1 + ".meta"), snapshot);
  struct stat st;
  ASSERT_EQ(::stat((dir / (b1 + ".meta")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (uint64_t id : {1, 3, 4}) {
    EXPECT_TRUE(Gunzip(b1 + ".s" + std::to_string(id) + ".tar.gz") ==
                ShardBytes(id, 200'000 + id * 1000))
        << id;
  }
  EXPECT_TRUE(Files(".tmp").empty());

  // Shard 3 changes; shard 4 now reports no modification time and so is always copied.
  SetShard(*n1, 3, 1'800'000'000);
  StubShard timeless;
  timeless.data = ShardBytes(4, s4);
  n2->SetShard(4, timeless);
  r = Tool({"backup", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  manifests = Files(".manifest");
  ASSERT_EQ(manifests.size(), 2u);
  const std::string b2 = Base(manifests[1]);
  EXPECT_NE(b1, b2);
  EXPECT_NE(r.out.find("Node " + n1->Addr() +
                       ", db db, rp autogen, shard 1 backup is up to date. Skipping.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Read(manifests[1]),
            ManifestText(b2, snapshot.size(),
                         {{"db", "autogen", 3, s3, int64_t{1'800'000'003} * 1'000'000'000},
                          {"db", "short", 4, s4, -6795364578871345152}}));

  // The newest copy of shard 3 is lost: the older one no longer matches, so it is copied.
  std::filesystem::remove(dir / (b2 + ".s3.tar.gz"));
  r = Tool({"backup", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string b3 = Base(Files(".manifest")[2]);
  EXPECT_TRUE(std::filesystem::exists(dir / (b3 + ".s3.tar.gz")));
  EXPECT_FALSE(std::filesystem::exists(dir / (b3 + ".s1.tar.gz")));

  // A full run copies everything again.
  r = Tool({"backup", "-strategy", "full", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string b4 = Base(Files(".manifest")[3]);
  for (uint64_t id : {1, 3, 4}) {
    EXPECT_TRUE(std::filesystem::exists(dir / (b4 + ".s" + std::to_string(id) + ".tar.gz")));
  }
}

// A copy counts only when a restore can read it: a newest copy replaced by a FIFO or a
// directory is copied again, by its status alone (a FIFO opened would hold the run), and
// the set then restores byte for byte. A link to a regular file still counts.
TEST_F(BackupTest, NewestCopyThatIsNotARegularFileIsCopiedAgain) {
  ProcessOptions quick;
  quick.timeout_ms = 5000;
  ProcessResult r = Tool({"backup", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string newest = Files(".s3.tar.gz")[0];
  meta.On("POST", "/restore-meta", {{200, snapshot, {}, {}}});  // every shard keeps its id
  for (const char* kind : {"fifo", "directory"}) {
    SCOPED_TRACE(kind);
    const std::string path = dir / newest;
    ASSERT_TRUE(os::Remove(path).ok());
    ASSERT_EQ(kind[0] == 'f' ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);
    r = RunTool({"-bind", meta.Addr(), "backup", dir.path()}, quick);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Backing up node " + n1->Addr() +
                         ", db db, rp autogen, shard 3... Done. Backed up in "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(", shard 1 backup is up to date. Skipping.\n"), std::string::npos);
    EXPECT_EQ(r.err.find("No shards backed up."), std::string::npos) << r.err;
    const std::string base = Base(Files(".manifest").back());
    EXPECT_EQ(Read(base + ".manifest"),
              ManifestText(base, snapshot.size(), {{"db", "autogen", 3, 203'000, Ns(3)}}));
    newest = base + ".s3.tar.gz";
    EXPECT_TRUE(Gunzip(newest) == ShardBytes(3, 203'000));

    const size_t on1 = n1->Restores().size(), on2 = n2->Restores().size();
    r = RunTool({"-bind", meta.Addr(), "restore", dir.path()}, quick);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<StubRestore> uploads = n1->Restores();
    uploads.erase(uploads.begin(), uploads.begin() + static_cast<std::ptrdiff_t>(on1));
    const std::vector<StubRestore> to2 = n2->Restores();
    uploads.insert(uploads.end(), to2.begin() + static_cast<std::ptrdiff_t>(on2), to2.end());
    ASSERT_EQ(uploads.size(), 4u);  // shard 1 to both nodes, 3 to node 1, 4 to node 2
    for (const StubRestore& u : uploads) {
      EXPECT_TRUE(u.data == ShardBytes(u.shard_id, 200'000 + u.shard_id * 1000)) << u.shard_id;
    }
  }

  const std::string path = dir / newest;
  ASSERT_TRUE(os::Rename(path, dir / "elsewhere").ok());
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
  r = Tool({"backup", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(", shard 3 backup is up to date. Skipping.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "No shards backed up.\n");
}

TEST_F(BackupTest, LimitedAndOnlyMetaRuns) {
  ProcessResult r = Tool({"backup", "-shard", "3", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string b = Base(Files(".manifest")[0]);
  EXPECT_EQ(
      Read(b + ".manifest"),
      ManifestText(b, snapshot.size(), {{"db", "autogen", 3, 203'000, Ns(3)}},
                   ",\n  \"database\": \"db\",\n  \"policy\": \"autogen\",\n  \"shard_id\": 3"));

  // The preferred node serves shard 1 although node 1 has the lower id.
  r = Tool({"backup", "-db", "db", "-rp", "autogen", "-from", n2->Addr(), "-strategy", "full",
            dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Backing up node " + n2->Addr() + ", db db, rp autogen, shard 1... "),
            std::string::npos);
  EXPECT_EQ(r.out.find("rp short"), std::string::npos);

  r = Tool({"backup", "-strategy", "only-meta", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  b = Base(Files(".manifest")[2]);
  EXPECT_EQ(Read(b + ".manifest"), ManifestText(b, snapshot.size(), {}));
  EXPECT_EQ(r.err, "No shards backed up.\n");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"-shard", "3", "-db", "db2"}, "shard '3' is not in database 'db2', but is in 'db'"},
           {{"-shard", "3", "-rp", "short", "-db", "db"},
            "shard '3' is not in retention policy 'short', but it is in 'autogen'"},
           {{"-shard", "99"}, "shard '99' not found"},
           {{"-rp", "autogen"},
            "database (db) is required when retention policy (rp) is specified"},
       }) {
    std::vector<std::string> args = {"backup"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir.path());
    r = Tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(Files(".manifest").size(), 3u);
  EXPECT_EQ(Files(".meta").size(), 3u);
}

TEST_F(BackupTest, NodeDyingMidStreamLeavesNoManifest) {
  StubShard dying;
  dying.data = ShardBytes(3, 203'000);
  dying.die_after = 50'000;
  dying.last_modified = time::Time::FromUnix(1, 0);
  n1->SetShard(3, dying);
  ProcessResult r = Tool({"backup", dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(", shard 3... Error.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("error backing up shard 3 from " + n1->Addr() + " to " + dir.path()),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(Files(".manifest").empty());
  EXPECT_TRUE(Files(".s3.tar.gz").empty());
  EXPECT_TRUE(Files(".tmp").empty());
  EXPECT_EQ(Files(".s1.tar.gz").size(), 1u);
}

// A run whose threads cannot start ends with status 1 and one line, and leaves no manifest.
// Under an address-space limit a run either backs up the whole set or ends so; it never
// aborts.
TEST_F(BackupTest, ThreadsThatCannotStartFailTheRunWithOneLine) {
  // A default thread stack this large cannot be mapped: every thread start fails.
  std::vector<std::pair<int, rlim_t>> limits = {{RLIMIT_STACK, rlim_t{1} << 40}};
  // Below 30 MiB the program does not load; the sanitizers' shadow memory takes more
  // address space than any of these.
#ifndef __SANITIZE_ADDRESS__
  for (rlim_t mib = 30; mib <= 200; mib += 10) limits.push_back({RLIMIT_AS, mib << 20});
#endif
  for (const auto& limit : limits) {
    SCOPED_TRACE(fmt::format("limit {} at {}", limit.first, limit.second));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove_all(e.path());
    ProcessResult r = Tool({"backup", dir.path()}, {.limits = {limit}});
    if (limit.first == RLIMIT_STACK) {
      EXPECT_EQ(r.err, "backup: start compressing threads: Resource temporarily unavailable\n");
    }
    if (r.status == 0) {
      ASSERT_EQ(Files(".manifest").size(), 1u) << r.err;
      ExpectSoundFiles(Files(".manifest")[0]);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
    EXPECT_TRUE(Files(".manifest").empty());
  }
}

// The meta node's names reach the progress lines of backup and the listing of restore
// escaped: an erase-line code, a line feed, U+009B or a right-to-left override of theirs
// makes no line of the tool's, nor turns one around.
TEST_F(BackupTest, MetaNodeNamesAreEscapedInProgressLinesAndListings) {
  doc.Databases[0].Name = "db\x1b[2K\n\xc2\x9b\xe2\x80\xae";
  meta.On("GET", "/", {{200, *doc.MarshalBinary(), {}, {}}});
  const std::string shown = "db\\u001b[2K\\n\\u009b\\u202e";
  ProcessResult r = Tool({"backup", "-shard", "4", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = Timeless(r.out);
  const size_t shard = out.find("Backing up node ");
  ASSERT_NE(shard, std::string::npos) << out;
  EXPECT_EQ(out.substr(shard, out.find('\n', shard) + 1 - shard),
            "Backing up node " + n2->Addr() + ", db " + shown +
                ", rp short, shard 4... Done. Backed up in T, 204000 bytes transferred\n");

  r = Tool({"restore", "-list", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n" + shown + "\t"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find_first_of("\x1b\x9b\xae"), std::string::npos) << r.out;
}

TEST_F(BackupTest, MissingDirectoryFailsAtTheMetadata) {
  ProcessResult r = Tool({"backup", dir / "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Backing up meta data... Error.\n");
}

// Two runs started together into a directory whose incremental scan takes a while: each
// claims a base name of its own and writes only its own files.
TEST_F(BackupTest, RunsStartedTogetherNeverShareFiles) {
  for (int i = 0; i < 3000; ++i) {
    ASSERT_FALSE(os::WriteFile(
        dir / fmt::format("19990101T{:06}Z.manifest", i),
        R"({"meta": {"fileName": "old.meta", "size": 1}, "limited": false, "files": null})", 0600));
  }
  ProcessResult runs[2];
  {
    std::jthread a([&] { runs[0] = Tool({"backup", "-strategy", "full", dir.path()}); });
    std::jthread b([&] { runs[1] = Tool({"backup", "-strategy", "full", dir.path()}); });
  }
  for (const ProcessResult& r : runs) EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> manifests;
  for (const std::string& m : Files(".manifest")) {
    if (!m.starts_with("1999")) manifests.push_back(m);
  }
  ASSERT_EQ(manifests.size(), 2u);
  EXPECT_NE(manifests[0], manifests[1]);
  for (const std::string& m : manifests) ExpectSoundFiles(m);
  EXPECT_TRUE(Files(".tmp").empty());
}

// Whatever stands at a run's names, a link planted by someone who may write the directory
// or what a run cut short left there, is never written through or reused: the run moves on
// to a base name that is free.
TEST_F(BackupTest, TakenNamesAreLeftAloneAndTheRunMovesOn) {
  ASSERT_FALSE(os::WriteFile(dir / "victim", "precious", 0600));
  const std::string now = BaseAhead(0), next = BaseAhead(1);
  const std::vector<std::string> links = {now + ".meta.tmp", now + ".manifest.tmp",
                                          next + ".s1.tar.gz.tmp"};
  for (const std::string& link : links) {
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / link).c_str()), 0) << link;
  }
  ASSERT_FALSE(os::WriteFile(dir / (next + ".s3.tar.gz.tmp"), "leftover", 0600));

  ProcessResult r = Tool({"backup", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Read("victim"), "precious");
  for (const std::string& link : links) {
    struct stat st;
    ASSERT_EQ(::lstat((dir / link).c_str(), &st), 0) << link;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  EXPECT_EQ(Read(next + ".s3.tar.gz.tmp"), "leftover");
  ASSERT_EQ(Files(".manifest").size(), 1u);
  const std::string base = Base(Files(".manifest")[0]);
  EXPECT_GT(base, next);
  ExpectSoundFiles(base + ".manifest");
}

}  // namespace
}  // namespace rivezara::tests
