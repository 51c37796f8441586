// Whole-process timing of backup and restore of one large shard on loopback, against the
// practical limits: pigz reading the same snapshot stream from its socket into a file, and
// gzip -dc writing the file into a restore socket. Peak memory is the children's maxrss.
//   rz_bench_backup [--size=BYTES] [--threads=2,8]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "meta/data.h"
#include "platform/os/test_dir.h"
#include "rpc/internal/messages.h"
#include "rpc/pool.h"
#include "rpc/wrappers.h"
#include "tests/support/data_stub.h"
#include "tests/support/meta_stub.h"
#include "tlv/tlv.h"

namespace rz = rivezara;
namespace sm = rivezara::services::meta;

namespace {

struct Run {
  double seconds = 0;
  long maxrss_kib = 0;
  double cpu = 0;  // user and system seconds
  int status = -1;
};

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
  r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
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

void Report(const char* what, uint64_t bytes, const Run& r) {
  std::printf("%-26s %8.1f MB/s  %6.2f s  cpu %6.2f s  maxrss %4ld MiB  status %d\n", what,
              static_cast<double>(bytes) / r.seconds / 1e6, r.seconds, r.cpu, r.maxrss_kib / 1024,
              r.status);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size = uint64_t{1} << 30;
  std::vector<int> threads = {2, 8};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--size=", 0) == 0) size = std::stoull(a.substr(7));
    if (a.rfind("--threads=", 0) == 0) {
      threads.clear();
      for (size_t p = 10; p < a.size();) {
        size_t q = a.find(',', p);
        threads.push_back(std::stoi(a.substr(p, q - p)));
        p = q == std::string::npos ? a.size() : q + 1;
      }
    }
  }
  const char* tool = std::getenv("RZ_VEREZER_ERA");
  const std::string binary = tool != nullptr ? tool : "verezer-era";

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

  rz::meta::Data doc;
  doc.DataNodes = {{1, "", node->Addr(), false, {}}};
  sm::RetentionPolicyInfo rp = sm::DefaultRetentionPolicyInfo();
  sm::ShardGroupInfo g;
  g.ID = 1;
  g.StartTime = rz::time::Time::FromUnix(0, 0);
  g.EndTime = rz::time::Time::FromUnix(3600, 0);
  g.Shards = {{1, {{1}}}};
  rp.ShardGroups = {g};
  doc.Databases = {{"db", "autogen", {rp}, {}}};
  rz::tests::MetaStub meta;
  meta.On("GET", "/", {{200, *doc.MarshalBinary(), {}, {}}});

  rz::os::TestDir dir;
  auto pool = rz::rpc::NewPool();
  std::printf("shard of %llu bytes, %u cores\n", static_cast<unsigned long long>(size),
              std::thread::hardware_concurrency());
  for (int n : threads) {
    const std::string cpus = "0-" + std::to_string(n - 1);
    std::filesystem::remove_all(dir.path() + "/run");
    std::filesystem::create_directory(dir.path() + "/run");
    Report(("backup, " + std::to_string(n) + " cores").c_str(), size,
           Child({"taskset", "-c", cpus, binary, "-bind", meta.Addr(), "backup", "-strategy",
                  "full", "-shard", "1", dir.path() + "/run"},
                 -1, -1));

    rz::rpc::CreateShardSnapshotRequest req;
    req.ShardID = 1;
    rz::rpc::CreateShardSnapshotResponse resp;
    if (pool->Call(node->Addr(), rz::rpc::CreateShardSnapshotRequestMessage, req, resp)) return 1;
    rz::rpc::DownloadShardSnapshotRequest dl;
    dl.ShardID = 1;
    dl.Path = resp.Path;
    int sock = RawConn(node->Addr(), rz::rpc::DownloadShardSnapshotRequestMessage, dl);
    int file = open((dir.path() + "/pigz.gz").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Report(("pigz -6 -p " + std::to_string(n)).c_str(), size,
           Child({"taskset", "-c", cpus, "pigz", "-6", "-p", std::to_string(n)}, sock, file));
    close(sock);
    close(file);
  }

  Report(
      "restore", size,
      Child({binary, "-bind", meta.Addr(), "restore", "-shard", "1", dir.path() + "/run"}, -1, -1));
  std::string shardFile;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/run")) {
    if (e.path().string().ends_with(".tar.gz")) shardFile = e.path();
  }
  rz::rpc::RestoreShardRequest up;
  up.Database = "db";
  up.Policy = "autogen";
  up.ShardID = 1;
  up.Size = size;
  int sock = RawConn(node->Addr(), rz::rpc::RestoreShardRequestMessage, up);
  Report("gzip -dc into a socket", size, Child({"gzip", "-dc", shardFile}, -1, sock));
  char reply[64];
  (void)read(sock, reply, sizeof reply);
  close(sock);
  return 0;
}
