// Pooled multiplexed sessions to data nodes, one per address, for request/reply calls.
//
// A call takes an idle stream of the address's session (newest first) or opens one,
// writes one request frame through a 4096-byte buffered writer, reads one reply frame
// and gives the stream back. A call makes at most two exchanges. Connecting is
// single-flight per address: callers that arrive meanwhile wait for the leader's outcome.
//
// Tasks: one reaper (every second) closes sessions idle for maxTime with no holders. It
// starts with the first connection, so a pool that never connects starts no thread; a
// connection fails when the reaper or a task of its session cannot start.
// Locks, outer first: mu, then a Conn's clientLock or a session's streamLock. No lock of
// the pool is held while dialling or exchanging.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "models/statistic.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"
#include "platform/net/tls.h"
#include "platform/sync/sync.h"
#include "tlv/tlv.h"

namespace rivezara::mux {
class Session;
class Stream;
}  // namespace rivezara::mux

namespace rivezara::rpc {

using errors::Error;
using errors::Result;

inline constexpr std::chrono::nanoseconds DefaultMaxIdleTime = std::chrono::seconds(60);
inline constexpr int DefaultMaxIdleStreams = 100;

class ConnPool;
using PoolOption = std::function<void(ConnPool&)>;

// Nothing when `enabled` is false; otherwise every pooled connection is TLS with a copy of
// `base` (empty settings when none) that skips verification exactly when `skipVerify`.
PoolOption WithTLS(const net::TlsSettings* base, bool enabled, bool skipVerify);

// Zero durations: no deadline. The two time-outs bound each exchange on its own.
struct callOptions {
  std::chrono::nanoseconds writeTimeout{0};
  std::chrono::nanoseconds readTimeout{0};
  bool noResponse = false;
  // The whole call, both of its exchanges together, from the call's start.
  std::chrono::nanoseconds callTimeout{0};
};
using CallOption = std::function<void(callOptions&)>;

// Ends the call `d` after it began when no answer has come by then (a node whose session
// answers pings while its handler is stuck): the error names the limit, no second
// exchange starts after it, and the stream of the exchange is dropped, so a late answer
// never reaches a later call.
CallOption WithCallTimeout(std::chrono::nanoseconds d);

class ConnPool {
 public:
  ~ConnPool();
  ConnPool(const ConnPool&) = delete;
  ConnPool& operator=(const ConnPool&) = delete;

  // Sends `request` under `code` to the data node at `addr` and decodes its reply into
  // `reply`, whatever the reply's code. Without options no deadline: a dead peer is found
  // by keep-alive, a live node that never answers holds the call.
  Error Call(const std::string& addr, uint8_t code, const tlv::Marshaler& request,
             tlv::Unmarshaler& reply, const std::vector<CallOption>& opts = {});
  // Closes every session, in use or not; the pool still serves later calls, without a
  // reaper. Always no error. Any number of threads may call it, any number of times, and
  // the destructor may run while they do: it waits for the calls already begun (none may
  // begin once it has). Each call returns once the reaper has ended and the sessions it
  // closed have ended their tasks.
  Error Close();
  // One Statistic named "rpc" with the caller's tags and twelve counts.
  std::vector<models::Statistic> Statistics(const std::map<std::string, std::string>& tags);
  // A stream of the address's session for the caller alone; closing it gives it back.
  Result<std::unique_ptr<io::ReadWriteCloser>> Dial(const std::string& addr);
  // Does nothing: false and no error.
  Result<bool> PingServer(const std::string& addr);

  class Conn;

 private:
  friend std::unique_ptr<ConnPool> NewPool(const std::vector<PoolOption>& opts);
  friend PoolOption WithTLS(const net::TlsSettings*, bool, bool);
  friend struct poolTesting;  // tests shorten the idle time and set the log output
  class poolConn;
  struct streamClient;
  struct statistics {
    std::atomic<int64_t> conns{0};
    std::atomic<int64_t> streams{0};
    std::atomic<int64_t> calls{0};
    std::atomic<int64_t> singleUse{0};
    std::atomic<int64_t> singleUseOpen{0};
    std::atomic<int64_t> retries{0};
    std::atomic<int64_t> failures{0};
    std::atomic<int64_t> writeBytes{0};
    std::atomic<int64_t> readBytes{0};
  };
  // A connect in progress for one address.
  struct flight {
    bool done = false;
  };

  ConnPool();
  Result<std::shared_ptr<Conn>> createNewConn(const std::string& addr);
  Result<std::shared_ptr<Conn>> acquire(const std::string& addr);
  void clearConn(const std::shared_ptr<Conn>& conn);
  struct lease;
  Result<lease> getClient(const std::string& addr);
  // `callDeadline`: the end of the whole call; the default value: none.
  Error callRPC(streamClient& client, uint8_t code, const tlv::Marshaler& request,
                tlv::Unmarshaler& reply, const callOptions& o, sync::Deadline callDeadline);
  // Starts the reaper unless it runs, the pool is closed or sessions never idle out.
  Error startReaper();
  void reap();

  std::shared_ptr<io::Writer> logOutput_;
  std::chrono::nanoseconds maxTime_ = DefaultMaxIdleTime;
  int maxStreams_ = DefaultMaxIdleStreams;
  std::chrono::nanoseconds timeout_;
  sync::Event closeCh_;
  statistics stats_;
  std::optional<net::TlsSettings> tlsConfig_;

  std::mutex mu_;
  // With mu_: a flight ended, the pool closed or a call of Close ended.
  std::condition_variable flightDone_;
  bool closed_ = false;
  int closing_ = 0;  // calls of Close under way
  std::map<std::string, std::shared_ptr<Conn>> pool_;
  std::map<std::string, std::shared_ptr<flight>> limiter_;

  std::mutex joinMu_;   // held by the Close that joins the reaper, so no other joins it too
  std::thread reaper_;  // written under mu_ while the pool is open; joined under joinMu_
};

std::unique_ptr<ConnPool> NewPool(const std::vector<PoolOption>& opts = {});

}  // namespace rivezara::rpc
