// A gzip reader that decompresses on a thread of its own ahead of its caller, so that
// inflating overlaps with what the caller does with the data (for example sending it).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gzip/reader.h"

namespace rivezara::gzip {

class ReadAheadReader : public io::ReadCloser {
 public:
  // Until Close, `in` is read by the decompressing thread only. At most `chunks` chunks
  // of `chunk_size` decompressed bytes wait for the caller.
  explicit ReadAheadReader(io::Reader& in, size_t chunk_size = 256 * 1024, int chunks = 4);
  // Stops and joins the decompressing thread.
  ~ReadAheadReader() override;

  ReadAheadReader(const ReadAheadReader&) = delete;
  ReadAheadReader& operator=(const ReadAheadReader&) = delete;

  // As gzip::Reader::Read: 0 after the last member, and every failure of gzip::Reader.
  Result<size_t> Read(std::span<char> buf) override;

  // Stops the decompressing thread, which finishes the read it is in, and joins it.
  Error Close() override;

 private:
  struct Chunk {
    std::vector<char> data;
    size_t len = 0;
    Error err;         // the read after these bytes failed
    bool end = false;  // the stream ends after these bytes
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void Produce();

  gzip::Reader reader_;
  std::vector<Chunk> chunks_;
  // Caller side.
  size_t current_ = kNone;
  size_t pos_ = 0;
  bool closed_ = false;

  std::mutex mu_;
  std::condition_variable free_cv_, filled_cv_;
  std::deque<size_t> free_, filled_;  // indices into chunks_; guarded by mu_
  bool stop_ = false;                 // guarded by mu_
  std::thread thread_;
};

}  // namespace rivezara::gzip
