// A gzip reader that decompresses on a thread of its own ahead of its caller, so that
// inflating overlaps with what the caller does with the data (for example sending it).
//
// One reader serves one stream, or a run of them in turn: a restore that uploads many
// shard files makes one, and gives it each file with Start, so that the thread, its chunks
// and the decompressor are made once for the run rather than once a file.
//
// The reader owns its thread: New starts it, Close or the destructor stops and joins it. Between
// streams the thread waits, holding no input. It keeps across streams its chunks (`chunks` x
// `chunk_size` bytes, never cleared: each byte is written before it is read), the decompressor's 64
// KiB input buffer and inflate state (about 40 KiB); nothing of one stream's data, end or failure
// reaches the next. That is all the memory it holds, however long the streams.
//
// One thread at a time may call it. A stream's input must outlive the stream: until End,
// Start of the next stream, or Close, the decompressing thread may be reading it.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gzip/reader.h"

namespace rivezara::gzip {

class ReadAheadReader : public io::ReadCloser {
 public:
  static constexpr size_t kChunkSize = 256 * 1024;
  static constexpr int kChunks = 4;

  // Reads `in` as its first stream (more may follow with Start). At most `chunks` chunks
  // of `chunk_size` decompressed bytes wait for the caller. When the thread cannot start,
  // the error is "start decompressing thread: " and the system's reason.
  static Result<std::unique_ptr<ReadAheadReader>> New(io::Reader& in,
                                                      size_t chunk_size = kChunkSize,
                                                      int chunks = kChunks);
  // No stream until Start; Read fails before it.
  static Result<std::unique_ptr<ReadAheadReader>> New(size_t chunk_size = kChunkSize,
                                                      int chunks = kChunks);
  // Stops and joins the decompressing thread.
  ~ReadAheadReader() override;

  ReadAheadReader(const ReadAheadReader&) = delete;
  ReadAheadReader& operator=(const ReadAheadReader&) = delete;

  // As gzip::Reader::Read on the stream's input: 0 after the last member, and every
  // failure of gzip::Reader. Fails with "gzip: read after close" outside a stream.
  Result<size_t> Read(std::span<char> buf) override;

  // Ends the stream in course, if any, and begins one on `in`, read from where it stands.
  // After Close it begins none.
  void Start(io::Reader& in);
  // Ends the stream in course, read to its end or not: the thread finishes the read it is
  // in and leaves the input alone from then on, and waits for the next Start.
  void End();

  // Stops the decompressing thread, which finishes the read it is in, and joins it. The
  // reader reads no more streams.
  Error Close() override;

 private:
  struct Chunk {
    std::unique_ptr<char[]> data;
    size_t len = 0;
    Error err;         // the read after these bytes failed
    bool end = false;  // the stream ends after these bytes
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  ReadAheadReader(size_t chunk_size, int chunks);

  void Run();
  // Fills chunks of the stream in course until its end, its failure, End or Close; called
  // and returning with `lock` held, the thread idle again unless stopped.
  void Produce(std::unique_lock<std::mutex>& lock);
  void Fill(Chunk& c);

  gzip::Reader reader_;  // the thread's while it produces, the caller's otherwise
  const size_t chunk_size_;
  std::vector<Chunk> chunks_;
  // Caller side.
  size_t current_ = kNone;
  size_t pos_ = 0;
  bool streaming_ = false;  // between Start and End
  bool closed_ = false;

  std::mutex mu_;
  std::condition_variable work_cv_;   // the thread: a stream, a free chunk, End or Close
  std::condition_variable ready_cv_;  // the caller: a filled chunk, or the thread idle
  std::deque<size_t> free_, filled_;  // indices into chunks_; guarded by mu_
  bool wanted_ = false;               // the stream is to be read on; guarded by mu_
  bool busy_ = false;                 // the thread is on a stream; guarded by mu_
  bool stop_ = false;                 // guarded by mu_
  std::thread thread_;
};

}  // namespace rivezara::gzip
