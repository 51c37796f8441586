// The memory an answer refused at its 64 MiB bound costs, through the binary: however the
// meta node cuts it, the tool's peak resident memory over the whole run, every retry
// included, stays within the bound plus what the tool uses without the answer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/commands.h"

namespace rivezara::tests {
namespace {

using namespace std::chrono_literals;

constexpr long kBoundKiB = 64 << 10;
constexpr size_t kPiece = 1 << 20;
constexpr size_t kAnswer = size_t{100} << 20;

// Answers every request with 100 MiB of valid JSON, chunked: a first piece of `first`
// bytes, then pieces of 1 MiB, each of them one chunk.
class PiecesServer {
 public:
  explicit PiecesServer(size_t first) {
    server_.Get(".*", [first](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/json", [first](size_t sent, httplib::DataSink& sink) {
            if (sent >= kAnswer) {
              sink.done();
              return true;
            }
            std::string piece(sent == 0 ? first : std::min(kPiece, kAnswer - sent), ' ');
            if (sent == 0) piece.replace(0, 9, "{\"data\":[");
            if (sent + piece.size() >= kAnswer) piece.replace(piece.size() - 2, 2, "]}");
            return sink.write(piece.data(), piece.size());
          });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~PiecesServer() {
    server_.stop();
    thread_.join();
  }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Freed blocks go back at once, as they do without the sanitizer, instead of waiting in
// its quarantine.
ProcessOptions WithoutQuarantine() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string asan = inherited ? std::string(inherited) + ":" : "";
  ProcessOptions options;
  options.env["ASAN_OPTIONS"] = asan + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  return options;
}

TEST(AnswerMemoryTest, AnAnswerRefusedAtItsBoundCostsTheBoundWhateverItsPieces) {
  MetaStub small;
  small.On("GET", "/show-cluster", {Reply(200, R"({"data":[],"meta":[]})")});
  const ProcessResult baseline = RunAgainst(small, {"show"}, WithoutQuarantine());
  ASSERT_EQ(baseline.status, 0) << baseline.err;

  // The tool alone takes `baseline` (14 MiB in a Release build, more under the
  // sanitizers). The answer adds its bound and, under AddressSanitizer, the shadow of it
  // (an eighth); the rest is room to spare, at least 24 MiB in all over the bound.
  long allowed = kBoundKiB + std::max(24L << 10, baseline.peak_rss_kib + (10 << 10));
#ifdef __SANITIZE_ADDRESS__
  allowed += kBoundKiB / 8;
#endif

  // The size of the first piece decided how the body grew, and so what it cost.
  const std::vector<size_t> firsts = {29, 5000, 16 << 10};
  std::vector<std::future<ProcessResult>> runs;
  std::vector<std::unique_ptr<PiecesServer>> servers;
  for (size_t first : firsts) {
    servers.push_back(std::make_unique<PiecesServer>(first));
    // Each retried until the client's deadline (10 s), all at once to keep the test short.
    runs.push_back(std::async(std::launch::async, [addr = servers.back()->Addr()] {
      ProcessOptions options = WithoutQuarantine();
      return RunTool({"-bind", addr, "show"}, options);
    }));
  }
  for (size_t i = 0; i < firsts.size(); ++i) {
    SCOPED_TRACE("first piece of " + std::to_string(firsts[i]) + " bytes");
    const ProcessResult r = runs[i].get();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(
        r.err.find("show: operation timed out with error: Get \"http://" + servers[i]->Addr() +
                   "/show-cluster\": response too large: more than 67108864 bytes\n"),
        std::string::npos)
        << r.err;
    EXPECT_GE(std::count(r.err.begin(), r.err.end(), '\n'), 3) << "retried: " << r.err;
    EXPECT_LE(r.peak_rss_kib, allowed) << "baseline " << baseline.peak_rss_kib << " KiB";
  }
}

}  // namespace
}  // namespace rivezara::tests
