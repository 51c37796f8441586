// A session multiplexes ordered, flow-controlled streams over one connection.
//
// Tasks: a receive task alone reads the connection and runs every frame handler; a send
// task alone writes it, one whole frame at a time, from a queue of 64; a keep-alive task
// pings the peer. These three are all: nothing the peer sends starts a thread. A ping
// request's reply is queued without waiting, and dropped when the queue is full (the peer
// pings again; drops log one line per 10 seconds at most). Closing stops the tasks and
// waits for the receive task; it never joins a thread, since it runs on the session's own
// tasks too. The owner calls WaitTasks after Close to join them all.
//
// Every queued frame is the session's own copy, so a sender that gives up at its time-out
// returns at once. A data frame that has not begun to go out is then withdrawn and never
// will; one that has goes out whole, with a reset of its stream right behind it.
//
// A connection that fails under the receive task ends the session, and the failure is the
// cause that later calls give. It is logged ("[ERR] mux: Failed to read header: ...") only
// where it ends a session in use: not at the end of input, a close of this side or a reset
// by the peer (as their texts say), not once Close has begun, and not when the peer drops
// the connection between frames while no read or write of a stream waits on the session,
// idle streams notwithstanding (an idle limit, a restart, TLS without its closing alert).
//
// Locks, outer first: shutdownLock, then streamLock, then a stream's stateLock; a
// stream's stateLock, then streamLock (acknowledgements); pingLock alone. Close forces
// the streams closed without holding streamLock, so those two never form a cycle.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mux/config.h"
#include "mux/conn.h"
#include "mux/errors.h"
#include "mux/frame.h"
#include "mux/log.h"
#include "mux/wait.h"
#include "platform/errors/result.h"
#include "platform/hash/hash.h"
#include "platform/io/bufio.h"

namespace rivezara::mux {

using errors::Result;

class Stream;

class Session : public std::enable_shared_from_this<Session> {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens a stream to the peer; its first frame (a window update with SYN) is written
  // before it is given.
  Result<std::shared_ptr<Stream>> OpenStream();
  // Waits for a stream the peer opened and acknowledges it; the recorded cause of the end
  // once the session closes.
  Result<std::shared_ptr<Stream>> AcceptStream();
  // The round trip of one ping.
  Result<std::chrono::nanoseconds> Ping();
  // Tells the peer to open no more streams, and waits until that is written.
  Error GoAway();
  // Ends the session; sends nothing. Always no error.
  Error Close();
  bool IsClosed() const { return closed_.load(std::memory_order_acquire); }
  int NumStreams();

  mux::Addr LocalAddr() const;
  mux::Addr Addr() const { return LocalAddr(); }
  mux::Addr RemoteAddr() const;

  // Joins every task of the session. Call after Close, never from a session's own task.
  void WaitTasks();

 private:
  friend class Stream;
  friend Result<std::shared_ptr<Session>> newSession(std::optional<Config>, std::unique_ptr<Conn>,
                                                     bool);
  struct sendReady;
  // What became of a data frame whose sender gave up waiting.
  enum class sendFate {
    kWritten,    // it went out; the outcome is the send task's
    kWithdrawn,  // it never goes out
    kReset,      // the stream's reset goes out in its place or right behind it
  };

  Session(Config config, std::unique_ptr<Conn> conn, bool client);
  // Starts the tasks; when one cannot start, those started are stopped and joined.
  Error Start();
  // Runs a task on a thread of its own that holds the session until the task ends; the
  // error of StartThread, naming `what`, when it cannot start.
  Error Spawn(std::string_view what, void (Session::*task)());

  void recv();
  Error recvLoop();
  // The next frame header; `betweenFrames` tells whether a failure came before its first
  // byte. An end of input inside a header is io::ErrUnexpectedEOF.
  Error readHeader(header& hdr, bool& betweenFrames);
  // Whether a failed header read is logged: see recvLoop.
  bool headerFailureLogged(const Error& err, bool betweenFrames) const;
  void send();
  void keepalive();
  Error handleStreamMessage(const header& hdr);
  Error handlePing(const header& hdr);
  Error handleGoAway(const header& hdr);
  Error incomingStream(uint32_t id);
  // Queues a protocol-error go-away without waiting for it to be written.
  void sendProtoErrGoAway();

  void exitErr(Error err);
  header goAway(uint32_t reason);
  void closeStream(uint32_t id);
  void establishStream(uint32_t id);
  // Queues a frame and waits until the send task has written it. A control frame whose
  // wait fails still goes out. A data frame passes `fate`, which tells what became of it
  // when the wait fails; `resetIfWithdrawn` (earlier frames of the same write went out)
  // makes a frame that never went out the stream's reset instead.
  Error waitForSendErr(const header& hdr, std::string_view body);
  Error waitForSendData(const header& hdr, std::string_view body, bool resetIfWithdrawn,
                        sendFate& fate);
  Error queueAndWait(const header& hdr, std::string_view body, sendFate* fate,
                     bool resetIfWithdrawn);
  // A kept buffer for a frame with a large body, or none; and the way back.
  std::string spareBuffer(size_t body);
  void keepBuffer(std::string buffer);
  // Queues a header-only frame and waits only until it is queued.
  Error sendNoWait(const header& hdr);

  std::atomic<int32_t> remoteGoAway_{0};
  std::atomic<int32_t> localGoAway_{0};
  std::atomic<uint32_t> nextStreamID_;

  const Config config_;
  Logger logger_;
  std::unique_ptr<Conn> conn_;
  io::BufferedReader bufRead_;

  Clock::time_point pingDropLogged_;  // the receive task's own
  std::mutex pingLock_;
  hash::IntegerMap<uint32_t, std::shared_ptr<sync::Event>> pings_;
  uint32_t pingID_ = 0;

  std::mutex streamLock_;
  // Stream ids are the peer's to choose: the tables' hash is one it cannot make collide.
  hash::IntegerMap<uint32_t, std::shared_ptr<Stream>> streams_;
  hash::IntegerSet<uint32_t> inflight_;

  // One token per opened stream not yet acknowledged.
  sync::BoundedQueue<char> synCh_;
  sync::BoundedQueue<std::shared_ptr<Stream>> acceptCh_;
  sync::BoundedQueue<std::shared_ptr<sendReady>> sendCh_;
  std::mutex spareLock_;
  std::vector<std::string> spare_;
  sync::Event recvDoneCh_;

  // Reads and writes of the session's streams that wait now (a call under way), counted by
  // the stream while it waits: a session lost under them is one still in use.
  class waiting {
   public:
    explicit waiting(Session* s) : s_(s) {
      if (s_) s_->waiters_.fetch_add(1);
    }
    ~waiting() {
      if (s_) s_->waiters_.fetch_sub(1);
    }
    waiting(const waiting&) = delete;
    waiting& operator=(const waiting&) = delete;

   private:
    Session* s_;
  };
  std::atomic<int> waiters_{0};

  std::mutex shutdownLock_;
  bool shutdown_ = false;
  Error shutdownErr_;
  std::atomic<bool> closed_{false};
  std::stop_source shutdownCh_;

  // Threads of the session, joined by WaitTasks (or by the destructor, except its own).
  std::mutex tasksLock_;
  std::vector<std::thread> tasks_;
  std::mutex joinLock_;
};

// A client session over `conn` (stream ids 1, 3, 5, ...). No configuration means
// DefaultConfig; one that fails VerifyConfig is the error. When a task cannot start, the
// error names it ("start session send task: Resource temporarily unavailable") and the
// connection is closed.
Result<std::shared_ptr<Session>> Client(std::unique_ptr<Conn> conn,
                                        std::optional<Config> config = std::nullopt);
// The accepting side of a session (stream ids 2, 4, 6, ...), as a data node runs it.
Result<std::shared_ptr<Session>> Server(std::unique_ptr<Conn> conn,
                                        std::optional<Config> config = std::nullopt);

}  // namespace rivezara::mux
