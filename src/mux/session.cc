#include "mux/session.h"

#include <array>

#include "mux/stream.h"
#include "platform/io/copy.h"
#include "platform/sync/thread.h"

namespace rivezara::mux {
namespace {

// The largest stream id; ids are handed out while below it.
constexpr uint32_t kLastStreamID = 4294967294u;
constexpr size_t kSendQueue = 64;
// Bodies up to this size leave in the header's write.
constexpr size_t kCopyBody = 16 * 1024;
// Buffers of large frames kept for reuse: a stream that sends one large frame after
// another then neither allocates nor faults in a fresh buffer for each.
constexpr size_t kSpareBuffers = 4;
// At most one log line for dropped ping replies in this time.
constexpr auto kPingDropLogEvery = std::chrono::seconds(10);

// Swallows what a discarded data frame carries.
class Discard : public io::Writer {
 public:
  Error Write(std::string_view) override { return Error(); }
};

std::span<char> Bytes(header& hdr) {
  return {reinterpret_cast<char*>(hdr.bytes().data()), hdr.bytes().size()};
}

}  // namespace

// A frame waiting for the send task: the header and its body, copied, so the frame never
// refers to a sender's bytes and a sender that gives up can return at once. The phase
// decides, once, between the send task starting the frame and a data sender withdrawing
// it.
struct Session::sendReady {
  enum Phase : uint8_t {
    kQueued,
    kWithdrawn,     // skipped
    kResetInstead,  // the stream's reset goes out in its place
    kWriting,
    kResetBehind,  // being written; the stream's reset follows it
    kWritten,
  };

  sendReady(const header& hdr, std::string_view body, std::string buffer = {})
      : stream(hdr.StreamID()), frame(std::move(buffer)) {
    frame.clear();
    frame.reserve(headerSize + body.size());
    frame.append(reinterpret_cast<const char*>(hdr.bytes().data()), headerSize);
    frame.append(body);
  }

  // The reset of the frame's stream: a window update with RST.
  std::string Reset() const {
    const header h(typeWindowUpdate, flagRST, stream, 0);
    return {reinterpret_cast<const char*>(h.bytes().data()), headerSize};
  }

  const uint32_t stream;
  std::string frame;
  std::atomic<uint8_t> phase{kQueued};
  Slot<Error> err;
};

Result<std::shared_ptr<Session>> newSession(std::optional<Config> config,
                                            std::unique_ptr<Conn> conn, bool client) {
  Config c = config ? std::move(*config) : DefaultConfig();
  RZ_RETURN_IF_ERROR(VerifyConfig(c));
  if (!c.LogOutput) c.LogOutput = DefaultConfig().LogOutput;
  std::shared_ptr<Session> s(new Session(std::move(c), std::move(conn), client));
  RZ_RETURN_IF_ERROR(s->Start());
  return s;
}

Result<std::shared_ptr<Session>> Client(std::unique_ptr<Conn> conn, std::optional<Config> config) {
  return newSession(std::move(config), std::move(conn), true);
}

Result<std::shared_ptr<Session>> Server(std::unique_ptr<Conn> conn, std::optional<Config> config) {
  return newSession(std::move(config), std::move(conn), false);
}

Session::Session(Config config, std::unique_ptr<Conn> conn, bool client)
    : nextStreamID_(client ? 1 : 2),
      config_(std::move(config)),
      logger_(config_.LogOutput),
      conn_(std::move(conn)),
      bufRead_(*conn_),
      synCh_(static_cast<size_t>(config_.AcceptBacklog)),
      acceptCh_(static_cast<size_t>(config_.AcceptBacklog)),
      sendCh_(kSendQueue) {}

Session::~Session() {
  // The tasks hold the session, so they have all let go of it by now; only the one that
  // let go last may still be running, and it may be this very thread.
  for (std::thread& t : tasks_) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
  (void)conn_->Close();
}

Error Session::Start() {
  struct Task {
    std::string_view name;
    void (Session::*run)();
    bool wanted;
  };
  const Task tasks[] = {
      {"session receive task", &Session::recv, true},
      {"session send task", &Session::send, true},
      {"session keep-alive task", &Session::keepalive, config_.EnableKeepAlive},
  };
  for (const Task& t : tasks) {
    if (!t.wanted) continue;
    Error err = Spawn(t.name, t.run);
    if (!err) continue;
    // The receive task, the first, is what Close waits for: without it nothing runs.
    if (t.run != &Session::recv) {
      (void)Close();
      WaitTasks();
    }
    return err;
  }
  return Error();
}

Error Session::Spawn(std::string_view what, void (Session::*task)()) {
  std::lock_guard lock(tasksLock_);
  RZ_ASSIGN_OR_RETURN(std::thread t, sync::StartThread(what, [self = shared_from_this(), task] {
                        ((*self).*task)();
                      }));
  tasks_.push_back(std::move(t));
  return Error();
}

void Session::WaitTasks() {
  std::lock_guard joining(joinLock_);  // a second caller returns only once all are joined
  for (;;) {
    std::vector<std::thread> batch;
    {
      std::lock_guard lock(tasksLock_);
      batch.swap(tasks_);
    }
    if (batch.empty()) return;
    for (std::thread& t : batch) t.join();
  }
}

mux::Addr Session::LocalAddr() const {
  if (auto a = conn_->LocalAddr()) return *a;
  return muxAddr("local");
}

mux::Addr Session::RemoteAddr() const {
  if (auto a = conn_->RemoteAddr()) return *a;
  return muxAddr("remote");
}

int Session::NumStreams() {
  std::lock_guard lock(streamLock_);
  return static_cast<int>(streams_.size());
}

Result<std::shared_ptr<Stream>> Session::OpenStream() {
  if (IsClosed()) return ErrSessionShutdown;
  if (remoteGoAway_.load() == 1) return ErrRemoteGoAway;
  if (synCh_.Push(0, Deadline(), shutdownCh_.get_token()) != Wake::kReady) {
    return ErrSessionShutdown;
  }

  uint32_t id = nextStreamID_.load();
  do {
    if (id >= kLastStreamID) {
      (void)synCh_.TryPop();  // the token belongs to no stream
      return ErrStreamsExhausted;
    }
  } while (!nextStreamID_.compare_exchange_weak(id, id + 2));

  auto stream = std::make_shared<Stream>(weak_from_this(), config_.MaxStreamWindowSize, id,
                                         streamState::streamInit);
  {
    std::lock_guard lock(streamLock_);
    streams_[id] = stream;
    inflight_.insert(id);
  }
  if (Error err = stream->sendWindowUpdate(*this)) {
    closeStream(id);
    return err;
  }
  return stream;
}

Result<std::shared_ptr<Stream>> Session::AcceptStream() {
  std::shared_ptr<Stream> stream;
  if (acceptCh_.Pop(stream, Deadline(), shutdownCh_.get_token()) != Wake::kReady) {
    std::lock_guard lock(shutdownLock_);
    return shutdownErr_;
  }
  RZ_RETURN_IF_ERROR(stream->sendWindowUpdate(*this));
  return stream;
}

Result<std::chrono::nanoseconds> Session::Ping() {
  auto reply = std::make_shared<sync::Event>();
  uint32_t id;
  {
    std::lock_guard lock(pingLock_);
    id = pingID_++;
    pings_[id] = reply;
  }
  auto forget = [&] {
    std::lock_guard lock(pingLock_);
    pings_.erase(id);
  };
  if (Error err = waitForSendErr(header(typePing, flagSYN, 0, id), {})) {
    forget();
    return err;
  }
  const auto start = Clock::now();
  switch (reply->Wait(start + config_.ConnectionWriteTimeout, shutdownCh_.get_token())) {
    case Wake::kReady:
      return Clock::now() - start;
    case Wake::kTimeout:
      forget();
      return ErrTimeout;
    default:
      break;
  }
  forget();
  return ErrSessionShutdown;
}

Error Session::GoAway() { return waitForSendErr(goAway(goAwayNormal), {}); }

header Session::goAway(uint32_t reason) {
  localGoAway_.store(1);
  return header(typeGoAway, 0, 0, reason);
}

Error Session::Close() {
  std::lock_guard lock(shutdownLock_);
  if (shutdown_) return Error();
  shutdown_ = true;
  closed_.store(true, std::memory_order_release);
  if (!shutdownErr_) shutdownErr_ = ErrSessionShutdown;
  shutdownCh_.request_stop();
  conn_->Shutdown();
  (void)recvDoneCh_.Wait();

  // The streams stay in the table. Each is forced outside streamLock: the receive task has
  // ended, so nothing can nest the two the other way round now, but a lock-order checker
  // would still see a cycle with the acknowledgement path (stateLock, then streamLock).
  std::vector<std::shared_ptr<Stream>> streams;
  {
    std::lock_guard lock(streamLock_);
    for (auto& [id, stream] : streams_) streams.push_back(stream);
  }
  for (auto& stream : streams) stream->forceClose();
  return Error();
}

void Session::exitErr(Error err) {
  {
    std::lock_guard lock(shutdownLock_);
    if (!shutdownErr_) shutdownErr_ = std::move(err);
  }
  (void)Close();
}

Error Session::waitForSendErr(const header& hdr, std::string_view body) {
  return queueAndWait(hdr, body, nullptr, false);
}

Error Session::waitForSendData(const header& hdr, std::string_view body, bool resetIfWithdrawn,
                               sendFate& fate) {
  fate = sendFate::kWritten;
  return queueAndWait(hdr, body, &fate, resetIfWithdrawn);
}

Error Session::queueAndWait(const header& hdr, std::string_view body, sendFate* fate,
                            bool resetIfWithdrawn) {
  const waiting waiting(this);
  auto ready = std::make_shared<sendReady>(hdr, body, spareBuffer(body.size()));
  // One deadline bounds both the queueing and the writing.
  const Deadline deadline = Clock::now() + config_.ConnectionWriteTimeout;
  const std::stop_token st = shutdownCh_.get_token();
  Wake w = sendCh_.Push(ready, deadline, st);
  const bool queued = w == Wake::kReady;
  Error err;
  if (queued) {
    w = ready->err.Wait(deadline, st, err);
    if (w == Wake::kReady) return err;
  }
  const Error gaveUp = w == Wake::kTimeout ? ErrConnectionWriteTimeout : ErrSessionShutdown;
  if (!fate) return gaveUp;  // a control frame goes out when its turn comes
  if (!queued) {
    *fate = resetIfWithdrawn ? sendFate::kReset : sendFate::kWithdrawn;
    // The queue had no room for the frame; its reset goes only if there is room now.
    if (resetIfWithdrawn) {
      (void)sendCh_.TryPush(std::make_shared<sendReady>(
          header(typeWindowUpdate, flagRST, ready->stream, 0), std::string_view()));
    }
    return gaveUp;
  }

  uint8_t phase = sendReady::kQueued;
  const uint8_t instead = resetIfWithdrawn ? sendReady::kResetInstead : sendReady::kWithdrawn;
  if (ready->phase.compare_exchange_strong(phase, instead)) {
    *fate = resetIfWithdrawn ? sendFate::kReset : sendFate::kWithdrawn;
    return gaveUp;
  }
  if (phase == sendReady::kWriting &&
      ready->phase.compare_exchange_strong(phase, sendReady::kResetBehind)) {
    *fate = sendFate::kReset;
    return gaveUp;
  }
  // Written meanwhile: the outcome follows at once.
  (void)ready->err.Wait(Deadline(), {}, err);
  return err;
}

std::string Session::spareBuffer(size_t body) {
  if (body <= kCopyBody) return {};
  std::lock_guard lock(spareLock_);
  if (spare_.empty()) return {};
  std::string buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

void Session::keepBuffer(std::string buffer) {
  std::lock_guard lock(spareLock_);
  if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(buffer));
}

Error Session::sendNoWait(const header& hdr) {
  switch (sendCh_.Push(std::make_shared<sendReady>(hdr, std::string_view()),
                       Clock::now() + config_.ConnectionWriteTimeout, shutdownCh_.get_token())) {
    case Wake::kReady:
      return Error();
    case Wake::kTimeout:
      return ErrConnectionWriteTimeout;
    default:
      break;
  }
  return ErrSessionShutdown;
}

void Session::send() {
  const std::stop_token st = shutdownCh_.get_token();
  std::shared_ptr<sendReady> next;
  while (sendCh_.Pop(next, Deadline(), st) == Wake::kReady) {
    sendReady& ready = *next;
    uint8_t phase = sendReady::kQueued;
    std::string reset;
    Error err;
    const char* what = "header";
    if (ready.phase.compare_exchange_strong(phase, sendReady::kWriting)) {
      std::string_view frame = ready.frame;
      // A small body shares the header's write: cheaper than a second one.
      if (frame.size() > headerSize + kCopyBody) {
        err = conn_->Write(frame.substr(0, headerSize));
        frame.remove_prefix(headerSize);
        if (!err) what = "body";
      }
      if (!err) err = conn_->Write(frame);
      if (ready.phase.exchange(sendReady::kWritten) == sendReady::kResetBehind) {
        reset = ready.Reset();
      }
    } else if (phase == sendReady::kResetInstead) {
      reset = ready.Reset();
    }
    if (!err && !reset.empty()) {
      what = "header";
      err = conn_->Write(reset);
    }
    if (ready.frame.capacity() > headerSize + kCopyBody) keepBuffer(std::move(ready.frame));
    if (err) {
      logger_.Printf("[WARN] mux: Failed to write {}: {}", what, err.Text());
      ready.err.Put(err);
      exitErr(err);
      return;
    }
    ready.err.Put(Error());
  }
}

void Session::recv() {
  Error err = recvLoop();
  recvDoneCh_.Set();
  exitErr(std::move(err));
}

Error Session::recvLoop() {
  using Handler = Error (Session::*)(const header&);
  static constexpr std::array<Handler, typeMax> handlers = {
      &Session::handleStreamMessage,  // typeData
      &Session::handleStreamMessage,  // typeWindowUpdate
      &Session::handlePing,           // typePing
      &Session::handleGoAway,         // typeGoAway
  };
  header hdr;
  for (;;) {
    bool betweenFrames = false;
    if (Error err = readHeader(hdr, betweenFrames)) {
      if (headerFailureLogged(err, betweenFrames)) {
        logger_.Printf("[ERR] mux: Failed to read header: {}", err.Text());
      }
      return err;
    }
    if (hdr.Version() != protoVersion) {
      logger_.Printf("[ERR] mux: Invalid protocol version: {}", hdr.Version());
      return ErrInvalidVersion;
    }
    if (hdr.MsgType() >= typeMax) return ErrInvalidMsgType;
    RZ_RETURN_IF_ERROR((this->*handlers[hdr.MsgType()])(hdr));
  }
}

Error Session::readHeader(header& hdr, bool& betweenFrames) {
  const std::span<char> bytes = Bytes(hdr);
  Result<char> first = bufRead_.ReadByte();
  betweenFrames = !first.ok();
  if (!first.ok()) return first.error();
  bytes[0] = *first;
  Error err = io::ReadFull(bufRead_, bytes.subspan(1));
  return err == io::ErrEOF ? io::ErrUnexpectedEOF : err;
}

// Only a loss that ends a session still in use is news. The end of input, a connection
// this side closed and one the peer reset say nothing (their texts tell); nor does any
// failure once this side has begun to close, which is what made it; nor a peer that drops
// the session between frames while no call waits on it, as a node with an idle limit does
// to a pooled session, with or without TLS's closing alert. The session ends alike.
bool Session::headerFailureLogged(const Error& err, bool betweenFrames) const {
  const std::string& text = err.Text();
  if (err == io::ErrEOF || text.find("closed") != std::string::npos ||
      text.find("reset by peer") != std::string::npos) {
    return false;
  }
  if (IsClosed()) return false;
  return !betweenFrames || waiters_.load() > 0;
}

Error Session::handleStreamMessage(const header& hdr) {
  const uint32_t id = hdr.StreamID();
  const uint16_t flags = hdr.Flags();
  if (flags & flagSYN) RZ_RETURN_IF_ERROR(incomingStream(id));

  std::shared_ptr<Stream> stream;
  {
    std::lock_guard lock(streamLock_);
    if (auto it = streams_.find(id); it != streams_.end()) stream = it->second;
  }
  if (!stream) {
    if (hdr.MsgType() == typeData && hdr.Length() > 0) {
      logger_.Printf("[WARN] mux: Discarding data for stream: {}", id);
      Discard sink;
      if (Error err = io::CopyN(sink, bufRead_, hdr.Length())) {
        logger_.Printf("[ERR] mux: Failed to discard data: {}", err.Text());
      }
    } else {
      logger_.Printf("[WARN] mux: frame for missing stream: {}", hdr.String());
    }
    return Error();
  }

  Error err = hdr.MsgType() == typeWindowUpdate ? stream->incrSendWindow(*this, hdr, flags)
                                                : stream->readData(*this, hdr, flags, bufRead_);
  if (err) sendProtoErrGoAway();
  return err;
}

void Session::sendProtoErrGoAway() {
  if (Error err = sendNoWait(goAway(goAwayProtoErr))) {
    logger_.Printf("[WARN] mux: failed to send go away: {}", err.Text());
  }
}

Error Session::handlePing(const header& hdr) {
  const uint32_t pingID = hdr.Length();
  if (hdr.Flags() & flagSYN) {
    // The receive task never waits for the queue: a full one drops the reply. Drops are
    // logged at most once a while, so a flood of pings is no flood of log lines.
    if (!sendCh_.TryPush(std::make_shared<sendReady>(header(typePing, flagACK, 0, pingID),
                                                     std::string_view()))) {
      const auto now = Clock::now();
      if (pingDropLogged_ == Clock::time_point() || now - pingDropLogged_ >= kPingDropLogEvery) {
        pingDropLogged_ = now;
        logger_.Printf("[WARN] mux: failed to send ping reply: {}", ErrSendQueueFull.Text());
      }
    }
    return Error();
  }
  std::shared_ptr<sync::Event> waiter;
  {
    std::lock_guard lock(pingLock_);
    if (auto it = pings_.find(pingID); it != pings_.end()) {
      waiter = std::move(it->second);
      pings_.erase(it);
    }
  }
  if (waiter) waiter->Set();
  return Error();
}

Error Session::handleGoAway(const header& hdr) {
  switch (hdr.Length()) {
    case goAwayNormal:
      remoteGoAway_.store(1);
      return Error();
    case goAwayProtoErr:
      logger_.Print("[ERR] mux: received protocol error go away");
      return Error::New("mux protocol error");
    case goAwayInternalErr:
      logger_.Print("[ERR] mux: received internal error go away");
      return Error::New("remote mux internal error");
    default:
      logger_.Print("[ERR] mux: received unexpected go away");
      return Error::New("unexpected go away received");
  }
}

Error Session::incomingStream(uint32_t id) {
  if (localGoAway_.load() == 1) return sendNoWait(header(typeWindowUpdate, flagRST, id, 0));

  auto stream = std::make_shared<Stream>(weak_from_this(), config_.MaxStreamWindowSize, id,
                                         streamState::streamSYNReceived);
  std::lock_guard lock(streamLock_);
  if (streams_.contains(id)) {
    logger_.Print("[ERR] mux: duplicate stream declared");
    sendProtoErrGoAway();
    return ErrDuplicateStream;
  }
  streams_[id] = stream;
  if (!acceptCh_.TryPush(stream)) {
    logger_.Print("[WARN] mux: backlog exceeded, forcing connection reset");
    streams_.erase(id);
    return sendNoWait(header(typeWindowUpdate, flagRST, id, 0));
  }
  return Error();
}

void Session::keepalive() {
  const std::stop_token st = shutdownCh_.get_token();
  for (;;) {
    if (sync::SleepFor(config_.KeepAliveInterval, st) == Wake::kStopped) return;
    auto rtt = Ping();
    if (!rtt.ok()) {
      // A ping cut short by the session's own end is no failure of the peer.
      if (rtt.error() != ErrSessionShutdown) {
        logger_.Printf("[ERR] mux: keepalive failed: {}", rtt.error().Text());
        exitErr(ErrKeepAliveTimeout);
      }
      return;
    }
  }
}

void Session::closeStream(uint32_t id) {
  std::lock_guard lock(streamLock_);
  if (inflight_.erase(id) > 0 && !synCh_.TryPop()) {
    logger_.Print("[ERR] mux: SYN tracking out of sync");
  }
  streams_.erase(id);
}

void Session::establishStream(uint32_t id) {
  std::lock_guard lock(streamLock_);
  if (inflight_.erase(id) == 0) {
    logger_.Print("[ERR] mux: established stream without inflight SYN (no tracking entry)");
  }
  if (!synCh_.TryPop()) {
    logger_.Print("[ERR] mux: established stream without inflight SYN (didn't have semaphore)");
  }
}

}  // namespace rivezara::mux
