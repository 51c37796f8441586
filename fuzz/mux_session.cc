// A session whose peer sends arbitrary bytes. The first input byte picks the side (bit 0:
// client or accepting server) and how the bytes are cut into reads; the rest is what the
// peer sends before it goes quiet. Every stream the session gives is read to its end and
// answered, and the session must end by itself once the input runs out.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fuzz/fuzz.h"
#include "mux/session.h"
#include "mux/stream.h"

using namespace rivezara;

namespace {

// The peer: reads come from the input, writes are dropped.
class InputConn : public mux::Conn {
 public:
  InputConn(std::string_view input, uint8_t pattern) : in_(input, pattern) {}
  errors::Result<size_t> Read(std::span<char> buf) override {
    if (shut_.load()) return errors::Error::New("read on closed connection");
    return in_.Read(buf);
  }
  errors::Error Write(std::string_view) override {
    if (shut_.load()) return errors::Error::New("write on closed connection");
    return errors::Error();
  }
  errors::Error Close() override { return errors::Error(); }
  void Shutdown() override { shut_.store(true); }

 private:
  fuzz::PieceReader in_;
  std::atomic<bool> shut_{false};
};

// Reads a stream to its end, answers with what it read (at most a few bytes) and closes it.
void Serve(std::shared_ptr<mux::Stream> stream) {
  std::string got;
  char buf[512];
  for (;;) {
    auto n = stream->Read(buf);
    if (!n.ok() || *n == 0) break;
    if (got.size() < 64) got.append(buf, std::min<size_t>(*n, 64));
  }
  (void)stream->Write(got);
  (void)stream->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool client = data[0] & 1;
  auto conn = std::make_unique<InputConn>(fuzz::Bytes(data + 1, size - 1), data[0] >> 1);

  mux::Config config = mux::DefaultConfig();
  config.EnableKeepAlive = false;
  config.LogOutput = std::make_shared<fuzz::DiscardWriter>();
  auto made = client ? mux::Client(std::move(conn), config) : mux::Server(std::move(conn), config);
  fuzz::Check(made.ok(), "session starts");
  std::shared_ptr<mux::Session> session = *made;

  std::vector<std::thread> streams;
  if (client) {
    auto opened = session->OpenStream();
    if (opened.ok()) streams.emplace_back(Serve, *opened);
  }
  // AcceptStream fails once the session has ended, which the end of the input causes.
  for (;;) {
    auto accepted = session->AcceptStream();
    if (!accepted.ok()) break;
    streams.emplace_back(Serve, *accepted);
  }
  for (std::thread& t : streams) t.join();
  fuzz::Check(session->IsClosed(), "session ends with its input");
  (void)session->Close();
  session->WaitTasks();
  return 0;
}
