// Whole-process timing of the tool's backup and restore on loopback.
// - One large shard (the default): backup at each core count against pigz reading the same
//   snapshot stream from its socket into a file, and restore against gzip -dc and pigz -dc
//   writing the file into a restore socket.
// - Many small shards (--small=N[,N...]): for each count, a full backup of N shards of 12
//   bytes in one database on one data node, then a restore of that backup into an empty
//   cluster of one data node, which measure what each shard's file costs beyond its bytes.
//   Beside each run's row, the medians of the runs (--repeat) for each count and tool: CPU
//   (user and system) and page faults per shard, of the backup and of the restore.
// Every tool given is run in turn, so that two binaries are timed side by side under the
// same load. Times are wall-clock and the child's user and system seconds; peak memory is
// the child's maxrss. Pin the whole run to cores with taskset for steadier figures.
//   rz_bench_backup [--size=BYTES] [--threads=2,8] [--small=SHARDS[,SHARDS...]] [--repeat=N]
//                   [--tools=PATH[,PATH...]]   (default: $RZ_VEREZER_ERA, else verezer-era)
// The restore curve of a build beside the code before it, both built in Release trees, as
// one command line:
//   taskset -c 2,3 bench/backup/run.sh --small=300,600,1600,4000,16000 --repeat=3
//     --tools=OLD_TREE/verezer-era,build/release-bench/verezer-era
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "meta/data.h"
#include "platform/os/test_dir.h"
#include "platform/sync/cores.h"
#include "rpc/internal/messages.h"
#include "rpc/pool.h"
#include "rpc/wrappers.h"
#include "tests/support/data_stub.h"
#include "tests/support/meta_stub.h"
#include "tests/support/meta_stub_document.h"
#include "tlv/tlv.h"

namespace rz = rivezara;
namespace sm = rivezara::services::meta;

namespace {

struct Run {
  double seconds = 0;
  long maxrss_kib = 0;
  double user = 0;
  double sys = 0;
  long faults = 0;  // minor and major
  int status = -1;
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs argv with the given standard input and output descriptors (-1: /dev/null).
Run Child(const std::vector<std::string>& argv, int in, int out) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : null, 0);
    dup2(out >= 0 ? out : null, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.maxrss_kib = ru.ru_maxrss;
  r.user = Seconds(ru.ru_utime);
  r.sys = Seconds(ru.ru_stime);
  r.faults = ru.ru_minflt + ru.ru_majflt;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// A raw data-node connection (mode byte 5) with one request frame written.
int RawConn(const std::string& addr, uint8_t type, const rz::tlv::Marshaler& req) {
  size_t colon = addr.rfind(':');
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(std::stoi(addr.substr(colon + 1))));
  inet_pton(AF_INET, addr.substr(0, colon).c_str(), &sa.sin_addr);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) std::abort();
  std::string value = *req.MarshalBinary();
  std::string head(1, '\x05');
  head += static_cast<char>(type);
  uint64_t n = value.size();
  for (int i = 7; i >= 0; --i) head += static_cast<char>((n >> (8 * i)) & 0xff);
  head += value;
  if (write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) std::abort();
  return fd;
}

std::string Block() {
  // Text-like bytes that compress about as well as series data: 4 MiB, repeated.
  std::string s(4 << 20, '\0');
  uint64_t x = 88172645463325252ull;
  for (size_t i = 0; i < s.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = "0123456789,=.abcdefghij \n"[x % 25];
  }
  return s;
}

void Report(const std::string& what, uint64_t bytes, const Run& r) {
  std::printf("%-30s %8.1f MB/s  %6.2f s  user %6.2f s  sys %6.2f s  maxrss %4ld MiB  status %d\n",
              what.c_str(), static_cast<double>(bytes) / r.seconds / 1e6, r.seconds, r.user, r.sys,
              r.maxrss_kib / 1024, r.status);
}

// "backup, 2 cores" for one tool; with several, the tool's number after it.
std::string Label(const std::string& what, size_t tool, size_t tools) {
  return tools > 1 ? what + " [" + std::to_string(tool + 1) + "]" : what;
}

// One database "db", policy "autogen", on one data node, with shards 1 to `shards` in a
// shard group of an hour each, as a cluster with a short shard duration has.
rz::meta::Data OneDatabase(const std::string& node, uint64_t shards) {
  rz::meta::Data doc;
  doc.DataNodes = {{1, "", node, false, {}}};
  sm::RetentionPolicyInfo rp = sm::DefaultRetentionPolicyInfo();
  for (uint64_t id = 1; id <= shards; ++id) {
    sm::ShardGroupInfo g;
    g.ID = id;
    g.StartTime = rz::time::Time::FromUnix(static_cast<int64_t>(id - 1) * 3600, 0);
    g.EndTime = rz::time::Time::FromUnix(static_cast<int64_t>(id) * 3600, 0);
    g.Shards = {{id, {{1}}}};
    rp.ShardGroups.push_back(g);
  }
  doc.Databases = {{"db", "autogen", {rp}, {}}};
  return doc;
}

void FreshDir(const std::string& path) {
  std::filesystem::remove_all(path);
  std::filesystem::create_directory(path);
}

size_t ShardFiles(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    n += e.path().string().ends_with(".tar.gz");
  return n;
}

struct Options {
  uint64_t size = uint64_t{1} << 30;
  std::vector<int> threads = {2, 8};
  std::vector<uint64_t> small;
  int repeat = 1;
  std::vector<std::string> tools;
};

constexpr std::string_view kSmallShard = "cpu value=1\n";

// One full backup of `shards` small shards by `tool`. The stand-ins are made afresh for
// each run: a data node keeps a thread of every connection it served until it stops.
Run BackupSmallShards(const std::string& tool, uint64_t shards, const std::string& dir) {
  auto node = std::move(rz::tests::DataStub::Start()).value();
  rz::tests::StubShard shard;
  shard.data = kSmallShard;
  shard.last_modified = rz::time::Time::FromUnix(1'700'000'000, 0);
  for (uint64_t id = 1; id <= shards; ++id) node->SetShard(id, shard);
  rz::tests::MetaStub meta;
  meta.On("GET", "/", {{200, *OneDatabase(node->Addr(), shards).MarshalBinary(), {}, {}}});
  FreshDir(dir);
  Run r = Child({tool, "-bind", meta.Addr(), "backup", "-strategy", "full", dir}, -1, -1);
  // A run that wrote fewer files than shards did not do the work it is timed for.
  if (r.status == 0 && ShardFiles(dir) != shards) r.status = -1;
  return r;
}

// A restore of the backup in `dir` by `tool` into an empty cluster of one data node, which
// takes every shard.
Run RestoreSmallShards(const std::string& tool, uint64_t shards, const std::string& dir) {
  auto node = std::move(rz::tests::DataStub::Start()).value();
  node->DiscardRestores();
  rz::meta::Data empty;
  empty.DataNodes = {{1, "", node->Addr(), false, {}}};
  empty.MaxNodeID = 1;
  rz::tests::MetaStub meta;
  rz::tests::MetaDocument cluster(meta, empty);
  Run r = Child({tool, "-bind", meta.Addr(), "restore", dir}, -1, -1);
  if (r.status == 0 && node->Restores().size() != shards) r.status = -1;
  return r;
}

double PerShard(double total, uint64_t shards) { return total / static_cast<double>(shards); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int SmallShards(const Options& o) {
  rz::os::TestDir dir;
  const std::string run = dir.path() + "/run";
  // The cores the tool's compressing pool has a thread for: those this process may run on.
  std::printf("full backup, then restore, of shards of %zu bytes, %d cores\n", kSmallShard.size(),
              rz::sync::AllowedCores());
  for (size_t t = 0; t < o.tools.size(); ++t) std::printf("[%zu] %s\n", t + 1, o.tools[t].c_str());
  const char* kRow = "%-8s %-5s %8.2f %8.2f %8.2f %14.3f %14.1f %11ld %7d\n";
  std::printf("%-8s %-5s %8s %8s %8s %14s %14s %11s %7s\n", "shards", "tool", "wall s", "user s",
              "sys s", "cpu ms/shard", "faults/shard", "maxrss MiB", "status");
  // Per count and tool: CPU and faults per shard of each backup and each restore.
  struct Figures {
    std::vector<double> backup_ms, backup_faults, restore_ms, restore_faults;
  };
  std::vector<std::vector<Figures>> figures(o.small.size(), std::vector<Figures>(o.tools.size()));
  int failed = 0;
  for (int r = 0; r < o.repeat; ++r) {
    for (size_t s = 0; s < o.small.size(); ++s) {
      const uint64_t shards = o.small[s];
      for (size_t t = 0; t < o.tools.size(); ++t) {
        const std::string tool = "[" + std::to_string(t + 1) + "]";
        Figures& f = figures[s][t];
        for (bool restore : {false, true}) {
          const Run c = restore ? RestoreSmallShards(o.tools[t], shards, run)
                                : BackupSmallShards(o.tools[t], shards, run);
          failed += c.status != 0;
          const double ms = PerShard(1e3 * (c.user + c.sys), shards);
          const double faults = PerShard(static_cast<double>(c.faults), shards);
          (restore ? f.restore_ms : f.backup_ms).push_back(ms);
          (restore ? f.restore_faults : f.backup_faults).push_back(faults);
          std::printf(kRow, (std::to_string(shards) + (restore ? " R" : " B")).c_str(),
                      tool.c_str(), c.seconds, c.user, c.sys, ms, faults, c.maxrss_kib / 1024,
                      c.status);
        }
      }
    }
  }
  std::printf("\nmedian of %d runs, per shard (B backup, R restore)\n", o.repeat);
  std::printf("%-8s %-5s %12s %12s %12s %12s\n", "shards", "tool", "B cpu ms", "B faults",
              "R cpu ms", "R faults");
  for (size_t s = 0; s < o.small.size(); ++s) {
    for (size_t t = 0; t < o.tools.size(); ++t) {
      const Figures& f = figures[s][t];
      std::printf("%-8llu %-5s %12.3f %12.1f %12.3f %12.1f\n",
                  static_cast<unsigned long long>(o.small[s]),
                  ("[" + std::to_string(t + 1) + "]").c_str(), Median(f.backup_ms),
                  Median(f.backup_faults), Median(f.restore_ms), Median(f.restore_faults));
    }
  }
  return failed == 0 ? 0 : 1;
}

int OneLargeShard(const Options& o) {
  const uint64_t size = o.size;
  const std::string block = Block();
  auto node = std::move(rz::tests::DataStub::Start()).value();
  node->DiscardRestores();
  rz::tests::StubShard shard;
  shard.announced = size;
  shard.last_modified = rz::time::Time::FromUnix(1'700'000'000, 0);
  shard.source = [&](rz::io::Writer& w) -> rz::errors::Error {
    for (uint64_t sent = 0; sent < size;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - sent));
      RZ_RETURN_IF_ERROR(w.Write(std::string_view(block).substr(0, n)));
      sent += n;
    }
    return {};
  };
  node->SetShard(1, shard);
  rz::tests::MetaStub meta;
  meta.On("GET", "/", {{200, *OneDatabase(node->Addr(), 1).MarshalBinary(), {}, {}}});

  rz::os::TestDir dir;
  const std::string run = dir.path() + "/run";
  auto pool = rz::rpc::NewPool();
  std::printf("shard of %llu bytes, %u cores\n", static_cast<unsigned long long>(size),
              std::thread::hardware_concurrency());
  for (size_t t = 0; t < o.tools.size(); ++t) std::printf("[%zu] %s\n", t + 1, o.tools[t].c_str());
  const size_t tools = o.tools.size();
  for (int r = 0; r < o.repeat; ++r) {
    for (int n : o.threads) {
      const std::string cpus = "0-" + std::to_string(n - 1);
      for (size_t t = 0; t < tools; ++t) {
        FreshDir(run);
        Report(Label("backup, " + std::to_string(n) + " cores", t, tools), size,
               Child({"taskset", "-c", cpus, o.tools[t], "-bind", meta.Addr(), "backup",
                      "-strategy", "full", "-shard", "1", run},
                     -1, -1));
      }

      rz::rpc::CreateShardSnapshotRequest req;
      req.ShardID = 1;
      rz::rpc::CreateShardSnapshotResponse resp;
      if (pool->Call(node->Addr(), rz::rpc::CreateShardSnapshotRequestMessage, req, resp)) return 1;
      rz::rpc::DownloadShardSnapshotRequest dl;
      dl.ShardID = 1;
      dl.Path = resp.Path;
      int sock = RawConn(node->Addr(), rz::rpc::DownloadShardSnapshotRequestMessage, dl);
      int file = open((dir.path() + "/pigz.gz").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      Report("pigz -6 -p " + std::to_string(n), size,
             Child({"taskset", "-c", cpus, "pigz", "-6", "-p", std::to_string(n)}, sock, file));
      close(sock);
      close(file);
    }
  }

  std::string shardFile;
  for (const auto& e : std::filesystem::directory_iterator(run)) {
    if (e.path().string().ends_with(".tar.gz")) shardFile = e.path();
  }
  rz::rpc::RestoreShardRequest up;
  up.Database = "db";
  up.Policy = "autogen";
  up.ShardID = 1;
  up.Size = size;
  for (int r = 0; r < o.repeat; ++r) {
    for (size_t t = 0; t < tools; ++t) {
      Report(Label("restore", t, tools), size,
             Child({o.tools[t], "-bind", meta.Addr(), "restore", "-shard", "1", run}, -1, -1));
    }
    for (const char* gunzip : {"gzip", "pigz"}) {
      int sock = RawConn(node->Addr(), rz::rpc::RestoreShardRequestMessage, up);
      Report(std::string(gunzip) + " -dc into a socket", size,
             Child({gunzip, "-dc", shardFile}, -1, sock));
      char reply[64];
      (void)read(sock, reply, sizeof reply);
      close(sock);
    }
  }
  return 0;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  for (size_t p = 0; p < list.size();) {
    size_t q = std::min(list.find(',', p), list.size());
    parts.push_back(list.substr(p, q - p));
    p = q + 1;
  }
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it comes, also into a pipe
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&a](const std::string& key) -> std::optional<std::string> {
      if (a.rfind(key, 0) != 0) return std::nullopt;
      return a.substr(key.size());
    };
    if (auto v = value("--size=")) {
      o.size = std::stoull(*v);
    } else if (auto v = value("--threads=")) {
      o.threads.clear();
      for (const std::string& n : Split(*v)) o.threads.push_back(std::stoi(n));
    } else if (auto v = value("--small=")) {
      for (const std::string& n : Split(*v)) o.small.push_back(std::stoull(n));
    } else if (auto v = value("--repeat=")) {
      o.repeat = std::max(1, std::stoi(*v));
    } else if (auto v = value("--tools=")) {
      o.tools = Split(*v);
    } else {
      std::fprintf(stderr, "rz_bench_backup: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (o.tools.empty()) {
    const char* tool = std::getenv("RZ_VEREZER_ERA");
    o.tools = {tool != nullptr ? tool : "verezer-era"};
  }
  return !o.small.empty() ? SmallShards(o) : OneLargeShard(o);
}
