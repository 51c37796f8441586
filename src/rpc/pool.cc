/*
 * Serves calls over multiplexed sessions that are shared by address and counted by holders. Call
 * and Dial both go through acquire, which finds a session or has one caller connect, and hands it
 * out with one reference to be released once. Call then borrows a stream client, runs an exchange
 * in callRPC and gives the client back or closes it, while Dial wraps a fresh stream that releases
 * the session on closing. The session map, the connects under way and the closing state are
 * guarded by mu_; the counters are atomics.
 */
#include "rpc/pool.h"

#include <deque>

#include "mux/config.h"
#include "mux/errors.h"
#include "mux/session.h"
#include "mux/stream.h"
#include "platform/io/bufio.h"
#include "platform/io/fd.h"
#include "platform/sync/thread.h"
#include "platform/time/duration.h"
#include "rpc/dialer.h"

namespace rivezara::rpc {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReapEvery = std::chrono::seconds(1);

Error Wrapped(std::string_view prefix, const Error& cause) {
  return Error::Wrap(fmt::format("{}: {}", prefix, cause.Text()), cause);
}

// `d` from now (none when `d` is 0 or less), but not past `bound` (none: no bound).
sync::Deadline Earliest(std::chrono::nanoseconds d, sync::Deadline bound) {
  const sync::Deadline own =
      d > std::chrono::nanoseconds::zero() ? Clock::now() + d : sync::Deadline();
  // A default Deadline means none, so both sides are tested for it before std::min, which would
  // treat it as a point in time. With `d` 2s and a bound 1s away the bound wins; with `d` 0 the
  // bound is returned as it is.
  if (bound == sync::Deadline()) return own;
  return own == sync::Deadline() ? bound : std::min(own, bound);
}

}  // namespace

// One exchange at a time on a stream, owned by one caller between taking and giving back.
struct ConnPool::streamClient {
  explicit streamClient(std::shared_ptr<mux::Stream> s) : stream(std::move(s)), w(*stream) {}
  void Close() { (void)stream->Close(); }

  // Declared before `w`, which is built on *stream: members are initialised in this order and
  // destroyed in reverse.
  std::shared_ptr<mux::Stream> stream;
  io::BufferedWriter w;
};

// The pooled session of one address.
class ConnPool::Conn {
 public:
  Conn(ConnPool& pool, std::string addr, std::shared_ptr<mux::Session> session)
      : addr(std::move(addr)), session(std::move(session)), lastUsed(Clock::now()), pool_(pool) {}

  int ClientsN() {
    std::lock_guard lock(clientLock_);
    return static_cast<int>(clients_.size());
  }

  // Closes the session and joins its tasks.
  void Close() {
    (void)session->Close();
    session->WaitTasks();
  }

  // Under the pool's mu.
  void markForUse() {
    // Idle time counts from the last taking, not from the release. A session taken at 0s and
    // released at 70s is already past a 60s limit at the reaper's next pass.
    lastUsed = Clock::now();
    refCount.fetch_add(1);
  }

  // The newest idle client, or a new stream. A closed session gives none: an idle stream
  // of a session the peer has ended would only spend the call's second exchange.
  Result<std::unique_ptr<streamClient>> getClient() {
    if (session->IsClosed()) return mux::ErrSessionShutdown;
    {
      std::lock_guard lock(clientLock_);
      if (!clients_.empty()) {
        std::unique_ptr<streamClient> c = std::move(clients_.front());
        clients_.pop_front();
        return c;
      }
    }
    // Opened after clientLock_ is let go, so a slow open does not hold up callers that return or
    // count clients.
    RZ_ASSIGN_OR_RETURN(std::shared_ptr<mux::Stream> stream, session->OpenStream());
    pool_.stats_.streams.fetch_add(1);
    return std::make_unique<streamClient>(std::move(stream));
  }

  // Takes ownership in either case. The client joins the idle list only while there is room and
  // the session is not marked for closing; otherwise it is closed, after the lock is dropped.
  void returnClient(std::unique_ptr<streamClient> c) {
    {
      std::lock_guard lock(clientLock_);
      if (static_cast<int>(clients_.size()) < pool_.maxStreams_ && shouldClose.load() == 0) {
        c->stream->Shrink();
        clients_.push_front(std::move(c));
        return;
      }
    }
    c->Close();
  }

  void release() {
    // fetch_sub gives the count before the subtraction, so 1 means this was the last holder.
    // clearConn sets shouldClose while its caller still holds a reference, so the last release
    // sees the mark and closes the session.
    if (refCount.fetch_sub(1) == 1 && shouldClose.load() == 1) Close();
  }

  // Starts at 1 for the caller that connected, which does not go through markForUse; later takers
  // add their own.
  std::atomic<int32_t> refCount{1};  // holders
  std::atomic<int32_t> shouldClose{0};
  const std::string addr;
  const std::shared_ptr<mux::Session> session;
  Clock::time_point lastUsed;  // guarded by the pool's mu

 private:
  ConnPool& pool_;
  std::mutex clientLock_;
  std::deque<std::unique_ptr<streamClient>> clients_;  // newest first
};

// A stream handed out by Dial: the stream in every respect but closing.
class ConnPool::poolConn : public io::ReadWriteCloser {
 public:
  // Takes over the reference that Dial got from acquire. The pool is held by plain reference, so
  // this object must be closed or destroyed before the pool is.
  poolConn(ConnPool& p, std::shared_ptr<Conn> c, std::shared_ptr<mux::Stream> s)
      : p_(p), c_(std::move(c)), stream_(std::move(s)) {}
  ~poolConn() override { (void)Close(); }

  Result<size_t> Read(std::span<char> buf) override { return stream_->Read(buf); }
  Error Write(std::string_view data) override { return stream_->Write(data); }
  Error Close() override {
    if (closed_) return Error();
    // Set first, so a second Close or the destructor after a Close neither lowers singleUseOpen
    // nor releases the session again.
    closed_ = true;
    p_.stats_.singleUseOpen.fetch_sub(1);
    Error err = stream_->Close();
    // Comes after the stream is closed, because the last release of a marked session closes the
    // whole session.
    c_->release();
    return err;
  }

 private:
  ConnPool& p_;
  std::shared_ptr<Conn> c_;
  std::shared_ptr<mux::Stream> stream_;
  bool closed_ = false;
};

// What getClient hands to Call: one reference on `conn`, to be released, and sole ownership of
// `client`, to be returned or closed before that release.
struct ConnPool::lease {
  std::shared_ptr<Conn> conn;
  std::unique_ptr<streamClient> client;
};

CallOption WithCallTimeout(std::chrono::nanoseconds d) {
  return [d](callOptions& o) { o.callTimeout = d; };
}

PoolOption WithTLS(const net::TlsSettings* base, bool enabled, bool skipVerify) {
  // The settings are copied into the option here, so `base` need not outlive this call.
  return [base = base ? std::optional<net::TlsSettings>(*base) : std::nullopt, enabled,
          skipVerify](ConnPool& p) {
    if (!enabled) return;
    p.tlsConfig_ = base.value_or(net::TlsSettings{});
    p.tlsConfig_->insecure_skip_verify = skipVerify;
  };
}

ConnPool::ConnPool()
    : logOutput_(std::shared_ptr<io::Writer>(&io::Stderr(), [](io::Writer*) {})),
      timeout_(DefaultDialTimeout) {}

std::unique_ptr<ConnPool> NewPool(const std::vector<PoolOption>& opts) {
  // The constructor is private and open to this friend only, which std::make_unique is not. The
  // options run in order, so a later one overrides an earlier one.
  std::unique_ptr<ConnPool> p(new ConnPool());
  for (const PoolOption& o : opts) o(*p);
  return p;
}

Error ConnPool::startReaper() {
  std::lock_guard lock(mu_);
  // Runs before each connect, and a joinable thread means the reaper is already there. Testing
  // closed_ under mu_ pairs with Close, which sets it under the same lock: no reaper can start
  // after that, so Close can join without mu_.
  if (closed_ || reaper_.joinable() || maxTime_ <= std::chrono::nanoseconds::zero()) {
    return Error();
  }
  RZ_ASSIGN_OR_RETURN(reaper_, sync::StartThread("pool reaper", [this] { reap(); }));
  return Error();
}

ConnPool::~ConnPool() {
  (void)Close();
  // Calls of Close that other threads began still use the pool until they end.
  std::unique_lock lock(mu_);
  flightDone_.wait(lock, [&] { return closing_ == 0; });
}

Error ConnPool::Close() {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(mu_);
    // Counted before any other work, so the destructor waits for this call until the matching
    // decrement at the end.
    ++closing_;
    for (auto& [addr, c] : pool_) {
      (void)c->session->Close();
      // Keeps the Conn alive past pool_.clear(), so that its tasks can be waited for without
      // holding mu_.
      conns.push_back(c);
    }
    pool_.clear();
    if (!closed_) {
      closed_ = true;
      // Wakes the reaper at once instead of after the rest of its one-second wait.
      closeCh_.Set();
    }
  }
  // Frees callers in acquire that wait on another's connect; they see closed_ and give up.
  flightDone_.notify_all();
  {
    // Every caller returns only once the reaper has ended, and only one joins it; it
    // cannot start again, the pool being closed.
    std::lock_guard joining(joinMu_);
    // Must not run under mu_: the reaper takes mu_ on each pass, and the join would then wait for
    // ever. The thread is not joinable if it was never started or another Close has joined it.
    if (reaper_.joinable()) reaper_.join();
    for (auto& c : conns) c->session->WaitTasks();
  }
  std::lock_guard lock(mu_);
  --closing_;
  flightDone_.notify_all();  // under the lock: the destructor may free the pool right after
  return Error();
}

void ConnPool::reap() {
  // Only a timeout leads to another pass; setting closeCh_ ends the loop. With a limit of 60s an
  // unheld session is therefore closed roughly 60 to 61 seconds after it was last taken.
  while (closeCh_.Wait(sync::After(kReapEvery)) == sync::Wake::kTimeout) {
    std::vector<std::shared_ptr<Conn>> idle;
    {
      std::lock_guard lock(mu_);
      const auto now = Clock::now();
      for (auto it = pool_.begin(); it != pool_.end();) {
        const std::shared_ptr<Conn>& c = it->second;
        // Pooled sessions gain holders only under mu_, so a count of 0 seen here cannot rise
        // before the entry is erased.
        if (now - c->lastUsed >= maxTime_ && c->refCount.load() <= 0) {
          (void)c->session->Close();
          // Copied before the erase, since `c` refers into the map entry that the erase destroys.
          idle.push_back(c);
          it = pool_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& c : idle) c->session->WaitTasks();
  }
}

Result<std::shared_ptr<ConnPool::Conn>> ConnPool::createNewConn(const std::string& addr) {
  // Comes before dialling, so a reaper that cannot start fails the call without opening a
  // connection.
  RZ_RETURN_IF_ERROR(startReaper());
  RZ_ASSIGN_OR_RETURN(std::unique_ptr<net::Conn> conn,
                      dialMode(addr, timeout_, tlsConfig_ ? &*tlsConfig_ : nullptr, MuxHeader));
  // Counted as soon as the dial succeeds, so a connection whose session then fails to start is
  // still in totalConnections.
  stats_.conns.fetch_add(1);
  mux::Config cfg = mux::DefaultConfig();
  cfg.LogOutput = logOutput_;
  RZ_ASSIGN_OR_RETURN(std::shared_ptr<mux::Session> session,
                      mux::Client(muxCarrier(std::move(conn)), std::move(cfg)));
  return std::make_shared<Conn>(*this, addr, std::move(session));
}

// Returns a session with one reference for the caller. A pooled one is taken at once; otherwise
// the first caller for the address becomes the leader and connects, and the others wait on its
// flight and look in the map again.
Result<std::shared_ptr<ConnPool::Conn>> ConnPool::acquire(const std::string& addr) {
  std::shared_ptr<flight> f;
  bool leader = false;
  {
    std::unique_lock lock(mu_);
    if (auto it = pool_.find(addr); it != pool_.end()) {
      // Done under the same lock as the lookup, so the reaper cannot close the session between
      // finding and holding it.
      it->second->markForUse();
      return it->second;
    }
    if (auto it = limiter_.find(addr); it != limiter_.end()) {
      f = it->second;
    } else {
      f = std::make_shared<flight>();
      limiter_[addr] = f;
      leader = true;
    }
    if (!leader) {
      // Wait for the leader's outcome; never dial.
      flightDone_.wait(lock, [&] { return f->done || closed_; });
      // The wait ends for a finished flight or a closed pool; an unfinished flight leaves only the
      // latter.
      if (!f->done) return Error::New("rpc error: closed");
      if (auto it = pool_.find(addr); it != pool_.end()) {
        it->second->markForUse();
        return it->second;
      }
      return Error::New("rpc error: lead thread didn't get connection");
    }
  }

  Result<std::shared_ptr<Conn>> c = createNewConn(addr);
  {
    std::lock_guard lock(mu_);
    // The flight is removed, marked done and its session published in one locked step. Otherwise a
    // newcomer could find neither flight nor session and dial a second time. Waiters keep the
    // flight alive through their own pointers, and after a failed connect the next caller leads a
    // new one.
    limiter_.erase(addr);
    f->done = true;
    if (c.ok()) pool_[addr] = *c;
  }
  flightDone_.notify_all();
  return c;
}

void ConnPool::clearConn(const std::shared_ptr<Conn>& conn) {
  conn->shouldClose.store(1);
  std::lock_guard lock(mu_);
  // The pointer is compared because another caller may have replaced the session already; erasing
  // by address alone would drop the healthy successor.
  if (auto it = pool_.find(conn->addr); it != pool_.end() && it->second == conn) pool_.erase(it);
}

Result<ConnPool::lease> ConnPool::getClient(const std::string& addr) {
  Error last;
  // The second round is for a pooled session that turns out to be dead: it is cleared and
  // released, and acquire then connects anew. A failed connect is returned at once.
  for (int round = 0; round < 2; ++round) {
    auto conn = acquire(addr);
    if (!conn.ok()) return Wrapped("failed to get conn", conn.error());
    auto client = (*conn)->getClient();
    if (client.ok()) return lease{*conn, std::move(client).value()};
    last = client.error();
    clearConn(*conn);
    (*conn)->release();
  }
  return Wrapped("failed to start stream", last);
}

Error ConnPool::Call(const std::string& addr, uint8_t code, const tlv::Marshaler& request,
                     tlv::Unmarshaler& reply, const std::vector<CallOption>& opts) {
  callOptions o;
  for (const CallOption& opt : opts) opt(o);
  stats_.calls.fetch_add(1);
  // Fixed once, so the second exchange gets only what the first left. With a limit of 5s and a
  // first exchange that fails after 3s, 2s remain.
  const sync::Deadline callDeadline = Earliest(o.callTimeout, sync::Deadline());
  auto expired = [&] { return callDeadline != sync::Deadline() && Clock::now() >= callDeadline; };

  Error last;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 && expired()) break;  // no time is left for a second exchange
    auto l = getClient(addr);
    // No exchange took place, so rpcFailures is left alone.
    if (!l.ok()) return Wrapped("rpc error", l.error());
    last = callRPC(*l->client, code, request, reply, o, callDeadline);
    if (!last) {
      // Adds 0 or 1: rpcRetries counts calls that succeeded on their second exchange, not those
      // that failed twice.
      stats_.retries.fetch_add(attempt);
      l->conn->returnClient(std::move(l->client));
      l->conn->release();
      return Error();
    }
    // Dropped, not given back: a late reply on it must not answer the next call.
    l->client->Close();
    l->conn->release();
  }
  stats_.failures.fetch_add(1);
  // Both tests are needed: a timeout can also come from the read or write limit of one exchange,
  // and then the call's own limit must not be named.
  if (last.Is(mux::ErrTimeout) && expired()) {
    last = Wrapped(fmt::format("no answer within {}", time::FormatDuration(o.callTimeout.count())),
                   last);
  }
  return Wrapped("rpc error", last);
}

Error ConnPool::callRPC(streamClient& client, uint8_t code, const tlv::Marshaler& request,
                        tlv::Unmarshaler& reply, const callOptions& o,
                        sync::Deadline callDeadline) {
  auto value = request.MarshalBinary();
  if (!value.ok()) return Wrapped("rpc error", value.error());

  // Set for each exchange, even to none, because a reused stream may still carry the deadline of
  // an earlier call.
  client.stream->SetWriteDeadline(Earliest(o.writeTimeout, callDeadline));
  RZ_RETURN_IF_ERROR(tlv::WriteTLV(client.w, code, *value));
  RZ_RETURN_IF_ERROR(client.w.Flush());
  // The 9 bytes are the frame's head, one of type and eight of length, so a 2-byte value counts as
  // 11.
  stats_.writeBytes.fetch_add(static_cast<int64_t>(value->size()) + 9);

  client.stream->SetReadDeadline(Earliest(o.readTimeout, callDeadline));
  if (o.noResponse) return Error();
  RZ_ASSIGN_OR_RETURN(tlv::Frame frame, tlv::ReadTLV(*client.stream));
  stats_.readBytes.fetch_add(static_cast<int64_t>(frame.value.size()) + 9);
  // A reply that does not decode is a failed exchange like any other, so Call drops the stream and
  // may try again.
  return reply.UnmarshalBinary(frame.value);
}

std::vector<models::Statistic> ConnPool::Statistics(
    const std::map<std::string, std::string>& tags) {
  int64_t live = 0, streams = 0, idle = 0;
  {
    // Covers the three live figures only. The totals are read afterwards one by one, so under load
    // they need not match them or each other exactly.
    std::lock_guard lock(mu_);
    for (auto& [addr, c] : pool_) {
      ++live;
      streams += c->session->NumStreams();
      idle += c->ClientsN();
    }
  }
  models::Statistic s;
  s.Name = "rpc";
  s.Tags = tags;
  const std::pair<const char*, int64_t> values[] = {
      {"liveConnections", live},
      {"liveStreams", streams},
      {"idleStreams", idle},
      {"totalConnections", stats_.conns.load()},
      {"totalStreams", stats_.streams.load()},
      {"rpcCalls", stats_.calls.load()},
      {"singleUse", stats_.singleUse.load()},
      {"singleUseOpen", stats_.singleUseOpen.load()},
      {"rpcRetries", stats_.retries.load()},
      {"rpcFailures", stats_.failures.load()},
      {"rpcWriteBytes", stats_.writeBytes.load()},
      {"rpcReadBytes", stats_.readBytes.load()},
  };
  for (const auto& [name, v] : values) s.Values[name] = v;
  return {s};
}

Result<std::unique_ptr<io::ReadWriteCloser>> ConnPool::Dial(const std::string& addr) {
  stats_.singleUse.fetch_add(1);
  Error last;
  for (int round = 0; round < 2; ++round) {
    auto conn = acquire(addr);
    if (!conn.ok()) return Wrapped("failed to get conn", conn.error());
    // Opened directly, past the idle list and the totalStreams count, so the stream never mixes
    // with those used by Call.
    auto stream = (*conn)->session->OpenStream();
    if (stream.ok()) {
      // Balanced by the decrement in poolConn::Close; singleUse above counts attempts, failed ones
      // included.
      stats_.singleUseOpen.fetch_add(1);
      return std::unique_ptr<io::ReadWriteCloser>(
          std::make_unique<poolConn>(*this, *conn, std::move(stream).value()));
    }
    last = stream.error();
    clearConn(*conn);
    (*conn)->release();
  }
  return Wrapped("failed to start stream", last);
}

Result<bool> ConnPool::PingServer(const std::string&) { return false; }

}  // namespace rivezara::rpc
