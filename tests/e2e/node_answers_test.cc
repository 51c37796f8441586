// Answers of a meta node that the tool must not take at face value, through the binary:
// rows that do not decode, huge error texts and error texts with control characters.
// Each run lasts the client's 10-second time-out, so the runs go side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>

#include "platform/os/test_dir.h"
#include "tests/e2e/commands.h"

namespace rivezara::tests {
namespace {

const std::string kRowStart =
    R"({"Source":"host1:8088","Dest":"host2:8088","Database":"db0","Policy":"autogen",)";
const std::string kRow =
    kRowStart +
    R"("ShardID":12,"TotalSize":4096,"CurrentSize":1024,"StartedAt":"2026-01-05T10:00:00Z"})";
const std::string kMalformedRow =
    kRowStart +
    R"("ShardID":"4","TotalSize":4096,"CurrentSize":1024,"StartedAt":"2026-01-05T10:00:00Z"})";

// A node's text with NUL, ESC, CR LF, DEL, the C1 controls U+009B (a terminal's control
// sequence introducer) and U+0085 (a line break), the line separator and a right-to-left
// override and isolate, as JSON writes it and as the tool must quote it: escaped alike in
// the log entries and on the last line.
const std::string kForged =
    R"(a\u0000b\u001b[31mRED\r\nfake line\u007f\u009b2J\u0085next\u2028\u202e8808:1h\u2066)";

// Whether `text` holds one of the raw characters that kForged stands for, none of which may
// reach the terminal.
bool HasRawControl(const std::string& text) {
  const std::string raws[] = {"\r",           "\x1b",         std::string(1, '\0'),
                              "\x7f",         "\xc2\x9b",     "\xc2\x85",
                              "\xe2\x80\xa8", "\xe2\x80\xae", "\xe2\x81\xa6"};
  for (const std::string& raw : raws) {
    if (text.find(raw) != std::string::npos) return true;
  }
  return false;
}

std::string ErrorBody(const std::string& message) { return R"({"error":")" + message + R"("})"; }

// The text after the last of the retry log entries that precede it.
std::string LastLine(const std::string& err) {
  size_t end = err.size();
  while (end > 0 && err[end - 1] == '\n') --end;
  size_t start = err.rfind('\n', end == 0 ? 0 : end - 1);
  return err.substr(start == std::string::npos ? 0 : start + 1);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

size_t RetryEntries(const std::string& err) { return Count(err, "msg=\"Meta client error\""); }

// Each run ends at the client's time-out, about 10 s; a loaded machine (two cores, the
// whole suite beside it) may take much longer to read and decode the large answers, so
// only a run that hangs is killed.
ProcessOptions Patient() {
  ProcessOptions options;
  options.timeout_ms = 120'000;
  return options;
}

struct Scenario {
  std::string name;
  std::function<void(MetaStub&)> script;
  std::vector<std::string> args;
  std::function<void(const ProcessResult&)> check;
  ProcessOptions options = Patient();
};

// Options under which the child's peak memory is what it holds: a sanitizer build keeps
// up to 256 MiB of freed memory in quarantine otherwise.
ProcessOptions WithoutQuarantine() {
  ProcessOptions options = Patient();
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=0";
  return options;
}

TEST(NodeAnswersTest, TheToolQuotesWhatTheNodeSentAndNothingElse) {
  os::TestDir dir;
  const Scenario scenarios[] = {
      // A refused snapshot of 100 MiB is read no further than any other answer. The tool's
      // peak memory as the kernel reports it counts the test process it was forked from, so
      // this run starts first and the large bodies are made only when asked for.
      {"huge snapshot refusal",
       [](MetaStub& s) {
         s.Handle("GET", "/",
                  [](const StubRequest&) { return Reply(500, std::string(100 << 20, 'x')); });
       },
       {"backup", dir.path()},
       [](const ProcessResult& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(r.out, "");
         EXPECT_LT(r.err.size(), 64u << 10);
         // Each attempt ends at the limit (or, on a busy machine, at a time-out): neither
         // the entries nor the last line quote the body.
         const bool at_limit =
             r.err.find("response too large: more than 67108864 bytes") != std::string::npos;
         const bool timed_out = r.err.find("request deadline exceeded") != std::string::npos;
         EXPECT_TRUE(at_limit || timed_out) << r.err;
         EXPECT_EQ(r.err.find(std::string(64, 'x')), std::string::npos) << r.err;
         // The body is given up at 64 MiB, before a copy of it is made: a sanitizer build
         // peaks near 230 MiB, 78 MiB of which it takes to start.
         EXPECT_LT(r.peak_rss_kib, 384 << 10);
       },
       WithoutQuarantine()},
      // A row that never decodes is no row: the listing fails as show-shards does.
      {"malformed row",
       [](MetaStub& s) {
         s.On("GET", "/copy-shard-status", {Reply(200, "[" + kMalformedRow + "]")});
       },
       {"copy-shard-status"},
       [](const ProcessResult& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(r.out, "");
         EXPECT_EQ(LastLine(r.err),
                   "copy-shard-status: operation timed out with error: json: cannot unmarshal "
                   "string into field \"ShardID\" of type uint64\n");
       }},
      // A partial answer's rows outlive the answers after it that do not decode.
      {"206 then malformed",
       [](MetaStub& s) {
         s.On("GET", "/copy-shard-status",
              {Reply(206, "[" + kRow + "]"), Reply(200, "[" + kMalformedRow + "]")});
       },
       {"copy-shard-status"},
       [](const ProcessResult& r) {
         EXPECT_EQ(r.status, 0);
         EXPECT_EQ(r.out,
                   "WARNING: Partial Response.  Could not return status from all nodes.\n"
                   "Source\t\tDest\t\tDatabase\tPolicy\tShardID\tTotalSize\tCurrentSize\t"
                   "StartedAt\n"
                   "host1:8088\thost2:8088\tdb0\t\tautogen\t12\t4096\t\t1024\t\t2026-01-05 "
                   "10:00:00 +0000 UTC\n");
         EXPECT_GE(RetryEntries(r.err), 1u) << r.err;
       }},
      // 16 MiB of error text: each log entry and the last line quote 4 KiB of it.
      {"huge error member",
       [](MetaStub& s) {
         s.Handle("GET", "/show-cluster", [](const StubRequest&) {
           return Reply(500, ErrorBody(std::string(16 << 20, 'x')));
         });
       },
       {"show"},
       [](const ProcessResult& r) {
         EXPECT_EQ(r.status, 1);
         const size_t entries = RetryEntries(r.err);
         EXPECT_GE(entries, 1u);
         EXPECT_LT(r.err.size(), (entries + 1) * 4400);
         EXPECT_EQ(LastLine(r.err),
                   "show: operation timed out with error: " + std::string(4096, 'x') +
                       "... [cut: 16777216 bytes in all]\n")
             << entries << " entries";
       }},
      // The last line stays one line; the log entries keep their own escapes.
      {"control characters",
       [](MetaStub& s) { s.On("GET", "/show-cluster", {Reply(500, ErrorBody(kForged))}); },
       {"show"},
       [](const ProcessResult& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_FALSE(HasRawControl(r.err)) << r.err;
         // One line per entry and the last line.
         EXPECT_EQ(static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')),
                   RetryEntries(r.err) + 1)
             << r.err;
         EXPECT_NE(r.err.find(" error=\"" + kForged + "\" retrying_after="), std::string::npos)
             << r.err;
         EXPECT_EQ(LastLine(r.err), "show: operation timed out with error: " + kForged + "\n");
       }},
      // A message of the tool's own that ends a line keeps that line feed.
      {"control characters in a fatal failure",
       [](MetaStub& s) {
         s.On("POST", "/copy-shard",
              {Reply(409, ErrorBody(R"(a\u0000b\r\nfake\u007f\u009b\u0085\u2029\u061c)"))});
       },
       {"copy-shard", "a:8088", "b:8088", "7"},
       [](const ProcessResult& r) {
         EXPECT_EQ(r.status, 1);
         EXPECT_EQ(r.err,
                   "copy-shard: error copying shard 7 from a:8088 to b:8088: operation exited "
                   "with error: a\\u0000b\\r\\nfake\\u007f\\u009b\\u0085\\u2029\\u061c\n\n");
       }},
  };

  std::vector<std::unique_ptr<MetaStub>> stubs;
  std::vector<std::future<ProcessResult>> runs;
  for (const Scenario& s : scenarios) {
    stubs.push_back(std::make_unique<MetaStub>());
    s.script(*stubs.back());
    runs.push_back(std::async(std::launch::async, [&stub = *stubs.back(), &s] {
      return RunAgainst(stub, s.args, s.options);
    }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(scenarios[i].name);
    ProcessResult r = runs[i].get();
    scenarios[i].check(r);
  }
}

}  // namespace
}  // namespace rivezara::tests
