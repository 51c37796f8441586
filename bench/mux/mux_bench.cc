// Transport benchmarks on loopback:
//   - one stream's throughput through a session (256 KiB window) against a plain TCP
//     socket copying the same bytes in the same pieces;
//   - the round trip of a small pooled call on a reused stream, with its median and 99th
//     percentile as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mux/session.h"
#include "mux/stream.h"
#include "platform/net/tcp.h"
#include "rpc/dialer.h"
#include "rpc/pool.h"
#include "rpc/test_node.h"

namespace rivezara::bench {
namespace {

// Times bulk copying and small calls over loopback. TcpPair supplies the connected sockets for
// both throughput runs, and Copy drives either a bare connection or a mux stream through the same
// Write and Read calls, so the two differ only in the session layer. The pooled call takes its own
// path, through a test node and a pool. Failures abort the process.
constexpr size_t kPiece = 256 * 1024;
constexpr int64_t kBytes = int64_t{256} << 20;

template <class T>
T Must(errors::Result<T> r) {
  if (!r.ok()) {
    std::fprintf(stderr, "mux_bench: %s\n", r.error().Text().c_str());
    std::abort();
  }
  return std::move(r).value();
}

// A connected pair of TCP connections.
std::pair<std::unique_ptr<net::Conn>, std::unique_ptr<net::Conn>> TcpPair() {
  // Port 0 lets the system pick a free port, which Addr() then gives to the dialer.
  auto l = Must(net::Listen("127.0.0.1:0"));
  std::unique_ptr<net::Conn> server;
  // Accept waits for a client, so it runs beside the Dial; the join makes `server` ready to read
  // here.
  std::thread accept([&] { server = Must(l->Accept()); });
  auto client = Must(net::Dial(l->Addr(), std::chrono::seconds(1)));
  accept.join();
  return {std::move(client), std::move(server)};
}

// Writes kBytes in pieces on one side while the other reads them all.
template <class W, class R>
void Copy(benchmark::State& state, W& writer, R& reader) {
  const std::string piece(kPiece, 'x');
  std::vector<char> buf(kPiece);
  for (auto _ : state) {
    // Writing needs its own thread: once the window or socket buffers fill, Write waits for the
    // reader below.
    std::thread w([&] {
      // 256 MiB is exactly 1024 pieces, so the reader's count ends level and no bytes spill into
      // the next iteration.
      for (int64_t sent = 0; sent < kBytes; sent += kPiece) {
        if (writer.Write(piece)) std::abort();
      }
    });
    int64_t got = 0;
    while (got < kBytes) {
      auto n = reader.Read(buf);
      // A read may return less than a piece, but zero means the stream ended and the loop would
      // never finish.
      if (!n.ok() || *n == 0) std::abort();
      got += static_cast<int64_t>(*n);
    }
    w.join();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_PlainTcp(benchmark::State& state) {
  auto [a, b] = TcpPair();
  Copy(state, *a, *b);
}
// Wall time is used because the writer thread's work is missing from the main thread's CPU time.
BENCHMARK(BM_PlainTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MuxStream(benchmark::State& state) {
  auto [a, b] = TcpPair();
  auto client = Must(mux::Client(rpc::muxCarrier(std::move(a))));
  auto server = Must(mux::Server(rpc::muxCarrier(std::move(b))));
  std::shared_ptr<mux::Stream> accepted;
  std::thread accept([&] { accepted = Must(server->AcceptStream()); });
  auto stream = Must(client->OpenStream());
  accept.join();
  Copy(state, *stream, *accepted);
  (void)client->Close();
  (void)server->Close();
  client->WaitTasks();
  server->WaitTasks();
}
BENCHMARK(BM_MuxStream)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Bytes : tlv::Marshaler, tlv::Unmarshaler {
  std::string value;
  errors::Result<std::string> MarshalBinary() const override { return value; }
  errors::Error UnmarshalBinary(std::string_view data) override {
    value = data;
    return errors::Error();
  }
};

void BM_PooledCall(benchmark::State& state) {
  rpc::TestNode::Options o;
  o.handler = [](const tlv::Frame& f) {
    // Echoes the value under the next type: a request of type 19 is answered with 20.
    return std::optional<tlv::Frame>(tlv::Frame{static_cast<uint8_t>(f.type + 1), f.value});
  };
  auto node = Must(rpc::TestNode::Start(std::move(o)));
  auto pool = rpc::NewPool();
  Bytes request;
  request.value = "\x20\x05";
  Bytes reply;
  if (pool->Call(node->Addr(), 19, request, reply)) std::abort();  // connect and open once

  std::vector<double> micros;
  // Reserved up front so that regrowing the vector does not disturb the first 1,048,576
  // iterations.
  micros.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (pool->Call(node->Addr(), 19, request, reply)) std::abort();
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  // With 1,000 sorted samples this reads index 990; the index stays below the size for one sample
  // or more.
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_PooledCall)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace rivezara::bench

BENCHMARK_MAIN();
