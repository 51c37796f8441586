// Whole-process gzip benchmark: generates a tar-like stream of mixed files, then compresses
// it with our block-parallel writer and with pigz at the same level and thread count, and
// single-threaded with gzip, and prints the throughputs and their ratios.
//
//   gzip_bench [--size=BYTES] [--threads=2,8] [--block=BYTES] [--in-flight=BLOCKS]
//              [--repeat=N] [--dir=PATH]
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/gzip/writer.h"
#include "platform/os/file.h"

namespace rivezara::bench {
namespace {

using errors::Error;

// Parse fills this from the command line and Run reads it. The size is a signed 64-bit count
// because Generate subtracts from it and tests for what is left. An empty dir makes Run create a
// temporary directory and delete it at the end, while a given one keeps its files.
struct Options {
  int64_t size = int64_t{1} << 30;
  std::vector<int> threads = {2, 8};
  size_t block = gzip::WriterOptions{}.block_size;
  int in_flight = 0;
  int repeat = 3;
  std::string dir;
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "gzip_bench: %s\n", what.c_str());
  std::exit(1);
}

void Check(const Error& e) {
  if (e) Die(e.Text());
}

// Fills files of several kinds, the way a shard snapshot holds index, log and data files.
class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  // Ten equally likely cases give 20% prose, 20% logs, 20% JSON, 30% points and 10% random files,
  // counted by files and not by bytes. The text kinds append whole records until at least n bytes
  // are there, hence the spare room in reserve, and the last resize cuts the overshoot, often in
  // mid-record. With n = 0 the result is empty, but one random number is still drawn.
  std::string File(size_t n) {
    std::string s;
    s.reserve(n + 256);
    switch (rng_() % 10) {
      case 0:
      case 1:
        while (s.size() < n) Prose(s);
        break;
      case 2:
      case 3:
        while (s.size() < n) LogLine(s);
        break;
      case 4:
      case 5:
        while (s.size() < n) Json(s);
        break;
      case 6:
      case 7:
      case 8:
        while (s.size() < n) Points(s);
        break;
      default:  // already compressed or encrypted content
        s.resize(n);
        // Only whole groups of 8 bytes are filled; the last n % 8 bytes keep the zeros from
        // resize.
        for (size_t i = 0; i + 8 <= n; i += 8) {
          uint64_t v = rng_();
          std::memcpy(s.data() + i, &v, 8);
        }
    }
    s.resize(n);
    return s;
  }

  size_t FileSize() {
    // Log-uniform between 1 KiB and 4 MiB.
    double e = std::uniform_real_distribution<double>(10, 22)(rng_);
    // Each doubling of the size is equally likely: e = 16 gives 65,536 bytes. Small files are
    // therefore common, while the large ones hold most of the bytes.
    return static_cast<size_t>(std::exp2(e));
  }

  uint64_t Next() { return rng_(); }

 private:
  // The table is built on the first call and then shared, so the returned reference stays valid.
  // It holds 30 plain words followed by 200 of the form w919, which are distinct because 7919 and
  // 1000 have no common factor.
  const std::string& Word() {
    static const std::vector<std::string> kWords = [] {
      std::vector<std::string> w;
      const char* base[] = {"the",      "of",        "and",    "series",  "shard",  "node",
                            "cluster",  "retention", "policy", "write",   "query",  "time",
                            "value",    "measure",   "field",  "tag",     "backup", "restore",
                            "meta",     "data",      "index",  "compact", "level",  "cache",
                            "snapshot", "file",      "block",  "point",   "host",   "region"};
      for (const char* b : base) w.emplace_back(b);
      for (int i = 0; i < 200; ++i) w.push_back(fmt::format("w{}", i * 7919 % 1000));
      return w;
    }();
    // Rough Zipf: small indices far more often.
    double u = std::uniform_real_distribution<double>(0, 1)(rng_);
    // Cubing u pulls the index towards 0: u = 0.5 gives 0.125 * 230 = 28.75, so half of the draws
    // fall on the first 29 words. As u stays below 1, the index stays inside the table.
    return kWords[static_cast<size_t>(u * u * u * kWords.size())];
  }

  void Prose(std::string& s) {
    size_t line = 0;
    for (int i = 0, k = 8 + rng_() % 12; i < k; ++i) {
      const std::string& w = Word();
      s += w;
      line += w.size() + 1;
      // The comma expression resets the line length and yields the newline in one step, so a line
      // breaks after the word that takes it past 72 characters.
      s += line > 72 ? (line = 0, '\n') : ' ';
    }
    s += ".\n";
  }

  void LogLine(std::string& s) {
    static const char* kLevels[] = {"info", "info", "info", "warn", "debug", "error"};
    ts_ += rng_() % 5000;
    // Here ts_ counts microseconds. Adding 10 or 100000 after the remainder keeps each part at a
    // fixed width without padding, so the result looks like a time but is not a true conversion:
    // 61,000,000 prints as 10:11:21.800000.
    s += "ts=2026-12-15T" + std::to_string(10 + ts_ / 3600000000 % 14) + ":" +
         std::to_string(10 + ts_ / 60000000 % 50) + ":" + std::to_string(10 + ts_ / 1000000 % 50) +
         "." + std::to_string(100000 + ts_ % 900000) + "Z lvl=" + kLevels[rng_() % 6] + " msg=\"";
    for (int i = 0, k = 2 + rng_() % 5; i < k; ++i) s += Word() + (i + 1 < k ? " " : "");
    s += "\" log_id=0" + std::to_string(rng_() % 100000) +
         " shard=" + std::to_string(rng_() % 300) + " elapsed=" + std::to_string(rng_() % 10000) +
         "ms\n";
  }

  void Json(std::string& s) {
    // Months 10 to 12 and days 10 to 27 have two digits without padding and form a valid date in
    // any combination.
    s += "{\"id\":" + std::to_string(rng_() % 1000000) + ",\"name\":\"" + Word() +
         "\",\"owners\":[" + std::to_string(rng_() % 8) + "," + std::to_string(rng_() % 8) +
         "],\"start\":\"2026-" + std::to_string(10 + rng_() % 3) + "-" +
         std::to_string(10 + rng_() % 18) +
         "T00:00:00Z\",\"size\":" + std::to_string(rng_() % 100000000) + ",\"ratio\":0." +
         std::to_string(rng_() % 10000) + ",\"enabled\":" + (rng_() % 2 ? "true" : "false") + "}\n";
  }

  void Points(std::string& s) {
    // A step of ten seconds in nanoseconds. LogLine reads the same counter as microseconds, so one
    // point moves the log clock on by 10,000 seconds.
    ts_ += 10'000'000'000;
    s += "cpu,host=server" + std::to_string(rng_() % 64) +
         ",region=" + (rng_() % 2 ? "us-west" : "eu-central") +
         " usage_idle=" + std::to_string(rng_() % 100) + "." + std::to_string(rng_() % 100) +
         ",usage_user=" + std::to_string(rng_() % 100) + "." + std::to_string(rng_() % 10) + " " +
         std::to_string(1765800000000000000 + ts_) + "\n";
  }

  std::mt19937_64 rng_;
  // Shared by LogLine and Points and never reset, so times keep rising from one file to the next.
  uint64_t ts_ = 0;
};

// A ustar header block for a regular file.
std::string TarHeader(const std::string& name, size_t size) {
  char h[512] = {};
  // Copies at most width bytes and leaves the rest of the field as it was. As the array starts
  // zeroed, a text shorter than its field ends in a NUL; a name over 99 bytes is cut.
  auto put = [&h](size_t at, size_t width, std::string_view text) {
    std::memcpy(h + at, text.data(), std::min(width, text.size()));
  };
  put(0, 99, name);
  put(100, 7, fmt::format("{:07o}", 0644));
  put(108, 7, "0000000");
  put(116, 7, "0000000");
  put(124, 11, fmt::format("{:011o}", size));
  put(136, 11, fmt::format("{:011o}", 1765800000u));
  h[156] = '0';
  // The explicit length keeps the embedded NUL, and the literal is split because \0 followed by 00
  // would be read as one octal escape.
  put(257, 8,
      std::string_view("ustar\0"
                       "00",
                       8));
  // The tar checksum is taken with its own field counted as eight blanks, so this has to follow
  // every other put and precede the sum. The largest possible sum, 512 * 255, still fits in six
  // octal digits.
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  put(148, 7, fmt::format("{:06o}", sum));
  return std::string(h, sizeof h);
}

void Generate(const std::string& path, int64_t size) {
  os::File out = *os::File::Create(path, 0644);
  // The fixed seed makes repeated runs of one build compress the same bytes.
  Generator g(42);
  int64_t written = 0;
  for (int i = 0; written < size; ++i) {
    // Holding back 1024 bytes leaves room for the header and the padding. With 5000 bytes left, a
    // file gets at most 3976; with its header that is 4488, padded to 4608. The next round has 392
    // left, takes n = 0 and cuts its lone header to 392, so the output is exactly size bytes long.
    size_t n = std::min<size_t>(g.FileSize(),
                                static_cast<size_t>(std::max<int64_t>(size - written - 1024, 0)));
    std::string name = "data/shard" + std::to_string(i % 300) + "/" + std::to_string(i) + ".tsm";
    std::string rec = TarHeader(name, n) + g.File(n);
    rec.resize((rec.size() + 511) / 512 * 512, '\0');
    if (written + static_cast<int64_t>(rec.size()) > size) rec.resize(size - written);
    Check(out.Write(rec));
    written += static_cast<int64_t>(rec.size());
  }
  Check(out.Close());
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Wall-clock and processor seconds of one compression.
struct Timing {
  // Larger than any real run, so the first measurement passed to Best replaces it.
  double wall = 1e30;
  double cpu = 0;
};

// The totals are cumulative, so callers take the difference of two readings. User and system time
// are added together.
double CpuSeconds(int who) {
  struct rusage u;
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The children's usage includes only processes that have been waited for. std::system waits for
// the shell, so the difference covers this command alone.
Timing Shell(const std::string& cmd) {
  auto start = std::chrono::steady_clock::now();
  double cpu = CpuSeconds(RUSAGE_CHILDREN);
  int rc = std::system(cmd.c_str());
  if (rc != 0 || !WIFEXITED(rc)) Die("command failed: " + cmd);
  return {Seconds(start), CpuSeconds(RUSAGE_CHILDREN) - cpu};
}

// Times the whole path as the command-line tools have it: opening, reading, compressing, writing
// and closing. The process's own usage includes all its threads, so the compressing threads are
// counted too.
Timing Ours(const std::string& in, const std::string& out, int threads, const Options& o) {
  auto start = std::chrono::steady_clock::now();
  double cpu = CpuSeconds(RUSAGE_SELF);
  os::File src = *os::File::Open(in);
  os::File dst = *os::File::Create(out, 0644);
  gzip::Writer w(
      dst, {.level = 6, .block_size = o.block, .threads = threads, .max_in_flight = o.in_flight});
  std::vector<char> buf(1 << 20);
  for (;;) {
    size_t n = *src.Read(buf);
    if (n == 0) break;
    Check(w.Write(std::string_view(buf.data(), n)));
  }
  // The writer has to be closed while dst is still open, since the end of the gzip stream goes
  // through it. Both closes come before the clock is read, so their work is timed.
  Check(w.Close());
  Check(dst.Close());
  return {Seconds(start), CpuSeconds(RUSAGE_SELF) - cpu};
}

// Chooses by wall time alone; the processor time reported is that of the chosen run, not the
// lowest seen.
Timing Best(Timing a, Timing b) { return a.wall <= b.wall ? a : b; }

int64_t SizeOf(const std::string& path) { return os::Stat(path)->size; }

int Run(const Options& o) {
  std::string dir = o.dir;
  if (dir.empty()) {
    std::string tmpl = std::filesystem::temp_directory_path() / "rz-gzip-bench-XXXXXX";
    // mkdtemp writes the final name over the X characters in place, so it needs the string's own
    // buffer.
    if (::mkdtemp(tmpl.data()) == nullptr) Die("mkdtemp failed");
    dir = tmpl;
  }
  std::string in = dir + "/input.tar", ours = dir + "/ours.gz", pigz = dir + "/pigz.gz",
              single = dir + "/gzip.gz";
  const double mib = static_cast<double>(o.size) / (1 << 20);

  auto gen = std::chrono::steady_clock::now();
  Generate(in, o.size);
  std::printf(
      "input: %.0f MiB tar-like stream (text, logs, JSON, points, 10%% random), "
      "generated in %.1f s\n",
      mib, Seconds(gen));
  std::printf("block size %zu bytes, best of %d runs each\n", o.block, o.repeat);

  // One run serves as the base of the ours/gzip column for every thread count.
  double gzip_s = Shell("gzip -6 -c '" + in + "' > '" + single + "'").wall;
  std::printf("gzip -6 (1 thread): %.1f MiB/s, %.1f s, %.1f%% of input\n", mib / gzip_s, gzip_s,
              100.0 * SizeOf(single) / o.size);

  std::printf("%7s %11s %11s %10s %10s %9s %9s %9s %9s\n", "threads", "ours MiB/s", "pigz MiB/s",
              "ours/pigz", "ours/gzip", "ours cpu", "pigz cpu", "ours %", "pigz %");
  bool all_ok = true;
  for (int n : o.threads) {
    Timing best_ours, best_pigz;
    for (int r = 0; r < o.repeat; ++r) {
      // Alternate, so that a disturbance of the machine hits both sides alike.
      best_ours = Best(best_ours, Ours(in, ours, n, o));
      best_pigz = Best(best_pigz, Shell("pigz -6 -p " + std::to_string(n) + " -c '" + in + "' > '" +
                                        pigz + "'"));
    }
    // Lets gzip itself decode our file and check its checksum. Each run overwrites the file, so
    // this tests the last one for this thread count.
    bool ok = std::system(("gzip -t '" + ours + "'").c_str()) == 0;
    all_ok = all_ok && ok;
    // Speed ratios are inverse ratios of time: pigz at 4 s against ours at 2 s prints 2.000, so
    // above 1 means ours is faster.
    std::printf("%7d %11.1f %11.1f %10.3f %10.2f %8.1fs %8.1fs %8.2f%% %8.2f%%%s\n", n,
                mib / best_ours.wall, mib / best_pigz.wall, best_pigz.wall / best_ours.wall,
                gzip_s / best_ours.wall, best_ours.cpu, best_pigz.cpu,
                100.0 * SizeOf(ours) / o.size, 100.0 * SizeOf(pigz) / o.size,
                ok ? "" : "  gzip -t FAILED");
  }
  std::printf("gzip -t of our output: %s\n", all_ok ? "ok" : "FAILED");
  if (o.dir.empty()) std::filesystem::remove_all(dir);
  return all_ok ? 0 : 1;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Returns the text after the key, or null if the argument does not start with it. It points
    // into argv and not into a, so it outlives the loop step.
    auto value = [&](const char* key) -> const char* {
      size_t k = std::strlen(key);
      return a.compare(0, k, key) == 0 ? argv[i] + k : nullptr;
    };
    if (const char* v = value("--size=")) {
      o.size = std::strtoll(v, nullptr, 10);
    } else if (const char* v = value("--block=")) {
      o.block = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("--in-flight=")) {
      o.in_flight = std::atoi(v);
    } else if (const char* v = value("--repeat=")) {
      // At least one run is needed, or the table would be computed from the 1e30 placeholder.
      o.repeat = std::max(1, std::atoi(v));
    } else if (const char* v = value("--dir=")) {
      o.dir = v;
    } else if (const char* v = value("--threads=")) {
      o.threads.clear();
      // strtol moves p past the number it read: "2,8" yields 2, the comma is skipped, then 8 ends
      // the list.
      for (char* p = const_cast<char*>(v); *p != '\0';) {
        o.threads.push_back(static_cast<int>(std::strtol(p, &p, 10)));
        if (*p == ',') ++p;
      }
    } else {
      Die("unknown argument " + a);
    }
  }
  return o;
}

}  // namespace
}  // namespace rivezara::bench

int main(int argc, char** argv) { return rivezara::bench::Run(rivezara::bench::Parse(argc, argv)); }
