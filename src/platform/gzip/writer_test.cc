#include "platform/gzip/writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "platform/gzip/reader.h"
#include "platform/gzip/test_data.h"
#include "platform/io/adapters.h"
#include "platform/io/copy.h"
#include "platform/io/test_streams.h"
#include "platform/os/test_dir.h"
#include "platform/sync/cores.h"
#include "platform/sync/cores_testing.h"
#include "platform/sync/thread_testing.h"

namespace rivezara::gzip {
namespace {

// Through `pool` when one is given, else through a pool of the writer's own.
std::string Compress(std::string_view data, WriterOptions options, Workers* pool = nullptr,
                     size_t chunk = 7777) {
  io::StringWriter out;
  std::optional<Writer> own, shared;
  Writer& w = pool != nullptr ? shared.emplace(out, *pool, options) : own.emplace(out, options);
  for (size_t i = 0; i < data.size(); i += chunk) {
    EXPECT_TRUE(w.Write(data.substr(i, chunk)).ok());
  }
  EXPECT_TRUE(w.Close().ok());
  return out.str();
}

// Inflates the first member with zlib's own gzip decoding, which checks the trailer, and
// reports whether it used up all of `gz`: one member and nothing after it.
bool IsOneMember(const std::string& gz, std::string& data) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  int rc;
  char buf[65536];
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    data.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  return whole;
}

TEST(WriterTest, OutputIsOneStandardMemberForEveryShapeOfInput) {
  struct Case {
    const char* name;
    std::string data;
    WriterOptions options;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"small", "hello, gzip\n", {}},
      {"many blocks", LogLines(3 << 20, 1), {.block_size = 64 * 1024, .threads = 4}},
      // Blocks smaller than the window: each dictionary reaches back over several blocks.
      {"tiny blocks", LogLines(300000, 2), {.block_size = 1000, .threads = 3}},
      {"incompressible", RandomBytes(700000, 3), {.threads = 2}},
      {"one thread, bound of one",
       LogLines(500000, 4),
       {.block_size = 32 * 1024, .threads = 1, .max_in_flight = 1}},
  };
  os::TestDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string gz = Compress(c.data, c.options);
    std::string path = dir / "out.gz";
    ASSERT_TRUE(os::WriteFile(path, gz, 0644).ok());
    EXPECT_EQ(Shell("gzip -t '" + path + "'"), 0);
    Result<std::string> system = SystemGunzip(path);
    ASSERT_TRUE(system.ok());
    EXPECT_TRUE(*system == c.data);

    std::string inflated;
    EXPECT_TRUE(IsOneMember(gz, inflated));
    EXPECT_TRUE(inflated == c.data);

    io::StringReader src(gz);
    Reader r(src);
    io::StringWriter back;
    ASSERT_TRUE(io::Copy(back, r).ok());
    EXPECT_TRUE(back.str() == c.data);
  }
}

TEST(WriterTest, BlocksArePrimedWithThePrecedingWindow) {
  // A random 20 KiB pattern repeated: blocks of 8 KiB compress only by reaching back into
  // earlier blocks, so without a dictionary the output would be about as large as the input.
  std::string unit = RandomBytes(20000, 5), data;
  while (data.size() < (1 << 20)) data += unit;
  std::string gz = Compress(data, {.block_size = 8192, .threads = 4});
  EXPECT_LT(gz.size(), 40000u);
  std::string inflated;
  EXPECT_TRUE(IsOneMember(gz, inflated));
  EXPECT_TRUE(inflated == data);
}

TEST(WriterTest, UnderlyingFailureSurfacesAndSticks) {
  std::string data = RandomBytes(1 << 20, 6);
  io::FailingWriter out(100000);
  Writer w(out, {.block_size = 64 * 1024, .threads = 2});
  Error first;
  for (size_t i = 0; i < data.size() && !first; i += 10000) first = w.Write(data.substr(i, 10000));
  if (!first) first = w.Close();
  EXPECT_TRUE(first.Is(io::kBroken));
  EXPECT_TRUE(w.Write("more").Is(io::kBroken));
  EXPECT_TRUE(w.Close().Is(io::kBroken));
}

TEST(WriterTest, FailureOfTheTrailerSurfacesFromClose) {
  // Room for everything but the last byte of the trailer.
  io::FailingWriter out(Compress("abc", {.threads = 1}).size() - 1);
  Writer w(out, {.threads = 1});
  ASSERT_TRUE(w.Write("abc").ok());
  EXPECT_TRUE(w.Close().Is(io::kBroken));
}

TEST(WriterTest, WriteAfterCloseFailsAndAbandonedWriterStops) {
  io::StringWriter out;
  {
    Writer w(out, {.block_size = 1024, .threads = 2});
    ASSERT_TRUE(w.Write(LogLines(100000, 7)).ok());
    // Destroyed without Close: the workers are joined and no trailer is written.
  }
  Writer w(out, {.threads = 1});
  ASSERT_TRUE(w.Close().ok());
  EXPECT_FALSE(w.Write("x").ok());
}

// The ids of this process's threads.
std::set<std::string> Threads() {
  std::set<std::string> ids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(e.path().filename());
  return ids;
}

struct Stream {
  const char* name;
  std::string data;
  WriterOptions options;
};

// Shapes whose blocks differ in size, so that blocks kept from one stream are reused by
// the next at another size.
std::vector<Stream> MixedStreams(uint64_t seed) {
  return {
      {"tiny blocks", LogLines(60000, seed), {.block_size = 1000}},
      {"small", "hello, gzip\n", {}},
      {"empty", "", {}},
      {"many blocks", LogLines(1 << 20, seed + 1), {.block_size = 64 * 1024}},
      {"incompressible", RandomBytes(700000, seed + 2), {}},
      {"bound of one", LogLines(200000, seed + 3), {.block_size = 16 * 1024, .max_in_flight = 1}},
  };
}

TEST(WorkersTest, StreamsThroughOnePoolAreThoseOfAPrivatePool) {
  os::TestDir dir;
  // Level 1 on the pool: the level given to a writer on it does not count.
  auto pool = *Workers::Start(3, 1);
  for (int round = 0; round < 3; ++round) {
    for (const Stream& s : MixedStreams(10 * round)) {
      SCOPED_TRACE(std::string(s.name) + ", round " + std::to_string(round));
      WriterOptions shared = s.options, own = s.options;
      shared.level = 9;
      own.level = 1;
      own.threads = 1;
      std::string gz = Compress(s.data, shared, pool.get());
      EXPECT_TRUE(gz == Compress(s.data, own));

      std::string path = dir / "out.gz";
      ASSERT_TRUE(os::WriteFile(path, gz, 0644).ok());
      Result<std::string> system = SystemGunzip(path);
      ASSERT_TRUE(system.ok());
      EXPECT_TRUE(*system == s.data);
    }
  }
}

TEST(WorkersTest, ThreadsAreStartedOnceWhateverTheStreams) {
  const std::set<std::string> before = Threads();
  auto pool = *Workers::Start(2);
  const std::set<std::string> started = Threads();
  EXPECT_EQ(started.size(), before.size() + 2);
  for (int i = 0; i < 40; ++i) {
    io::StringWriter out;
    Writer w(out, *pool, {.block_size = 1024});
    ASSERT_TRUE(w.Write(LogLines(20000, i)).ok());
    // Compressing, with blocks in flight: on the pool's threads and no others.
    ASSERT_EQ(Threads(), started) << "stream " << i;
    ASSERT_TRUE(w.Close().ok());
    std::string inflated;
    ASSERT_TRUE(IsOneMember(out.str(), inflated));
  }
  EXPECT_EQ(Threads(), started);
}

// Without a count, a thread per core the caller may run on, however many the machine has;
// a count given wins.
TEST(WorkersTest, ThreadsAreThoseOfTheCoresTheCallerMayRunOnUnlessCounted) {
  struct Case {
    int cores;
    int threads;  // given to Start
    int want;
  };
  const Case cases[] = {{1, 0, 1}, {2, 0, 2}, {1, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cores) + " cores, " + std::to_string(c.threads) + " threads");
    int started = 0;
    if (!sync::testing::RunOnCores(c.cores,
                                   [&] { started = (*Workers::Start(c.threads))->threads(); }))
      continue;  // the machine has fewer cores
    EXPECT_EQ(started, c.want);
  }
  EXPECT_EQ((*Workers::Start())->threads(), sync::AllowedCores());
}

TEST(WorkersTest, WritersOnSeveralThreadsShareOnePool) {
  auto pool = *Workers::Start(3);
  std::vector<std::vector<Stream>> streams;
  for (int t = 0; t < 4; ++t) streams.push_back(MixedStreams(100 * t));
  std::vector<std::vector<std::string>> got(streams.size());
  {
    std::vector<std::jthread> writers;
    for (size_t t = 0; t < streams.size(); ++t) {
      writers.emplace_back([&, t] {
        for (const Stream& s : streams[t])
          got[t].push_back(Compress(s.data, s.options, pool.get()));
      });
    }
  }
  for (size_t t = 0; t < streams.size(); ++t) {
    for (size_t i = 0; i < streams[t].size(); ++i) {
      SCOPED_TRACE(std::string(streams[t][i].name) + ", thread " + std::to_string(t));
      std::string inflated;
      EXPECT_TRUE(IsOneMember(got[t][i], inflated));
      EXPECT_TRUE(inflated == streams[t][i].data);
      EXPECT_TRUE(got[t][i] == Compress(streams[t][i].data, streams[t][i].options));
    }
  }
}

TEST(WorkersTest, WritersCutShortLeaveThePoolUsable) {
  const std::string data = LogLines(400000, 8);
  const WriterOptions options{.block_size = 4096, .max_in_flight = 64};
  const std::string expected = Compress(data, options);
  struct Case {
    const char* name;
    int threads;
    bool fail;  // the underlying writer fails, and the writer is closed; else it is abandoned
  };
  const Case cases[] = {
      {"abandoned, one thread", 1, false},
      {"abandoned, four threads", 4, false},
      {"failed, one thread", 1, true},
      {"failed, four threads", 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = *Workers::Start(c.threads);
    // A writer whose blocks wait in the queue beside those cut short.
    io::StringWriter before_out;
    Writer before(before_out, *pool, options);
    ASSERT_TRUE(before.Write(std::string_view(data).substr(0, data.size() / 2)).ok());
    {
      io::FailingWriter out(c.fail ? 20000 : data.size());
      Writer cut(out, *pool, options);
      Error err;
      for (size_t i = 0; i < data.size() && !err; i += 50000)
        err = cut.Write(std::string_view(data).substr(i, 50000));
      if (c.fail) {
        if (!err) err = cut.Close();
        EXPECT_TRUE(err.Is(io::kBroken));
      }
    }
    ASSERT_TRUE(before.Write(std::string_view(data).substr(data.size() / 2)).ok());
    ASSERT_TRUE(before.Close().ok());
    EXPECT_TRUE(before_out.str() == expected);
    EXPECT_TRUE(Compress(data, options, pool.get()) == expected);
  }
}

// A thread that cannot start: the threads started before it are stopped and joined, and a
// writer whose own pool could not start fails every call and writes nothing.
TEST(WorkersTest, ThreadThatCannotStartFailsThePool) {
  const std::string want = "start compressing threads: Resource temporarily unavailable";
  const std::set<std::string> before = Threads();
  for (int succeed : {0, 2}) {
    SCOPED_TRACE(succeed);
    sync::testing::FailThreadStarts failing(succeed);
    auto pool = Workers::Start(4);
    ASSERT_FALSE(pool.ok());
    EXPECT_EQ(pool.error().Text(), want);
    EXPECT_EQ(Threads(), before);

    io::StringWriter out;
    Writer w(out, {.threads = 4});
    EXPECT_EQ(w.Write("abc").Text(), want);
    EXPECT_EQ(w.Close().Text(), want);
    EXPECT_TRUE(out.str().empty());
  }
}

TEST(WorkersTest, LevelThatZlibRefusesFailsTheStream) {
  auto pool = *Workers::Start(2, 42);
  io::StringWriter out;
  Writer w(out, *pool);
  ASSERT_TRUE(w.Write("abc").ok());
  Error err = w.Close();
  EXPECT_EQ(err.Text(), "gzip: deflate init failed");
  EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace rivezara::gzip
