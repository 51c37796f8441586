/*
 * Carries one stream's bytes both ways between callers and the session that owns it. Incoming
 * frames reach readData, which fills a buffer that Read empties, and each successful Read may
 * grant the peer more window through sendWindowUpdate. Write cuts its data into frames bounded by
 * the send window, blocking at zero until incrSendWindow raises it. The two directions meet in the
 * state, which flags from the peer, Close, reset and forceClose move on. Those paths change the
 * state first and notify afterwards, since a woken Read or write goes back to the state to decide
 * what to do.
 */
#include "mux/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "mux/errors.h"
#include "mux/session.h"
#include "platform/io/copy.h"

namespace rivezara::mux {
namespace {

// Deadlines are kept as a bare tick count so that they fit an atomic integer and can be set while
// another thread reads them. Deadline() becomes 0, the value both fields start with.
Deadline::rep Encode(Deadline t) { return t.time_since_epoch().count(); }
Deadline Decode(Deadline::rep r) { return Deadline(Deadline::duration(r)); }

}  // namespace

// Received bytes not yet read: one block with a read and a write position, made at the
// size of the first frame and grown as needed. Unlike a vector it never zero-fills.
class Stream::recvBuffer {
 public:
  explicit recvBuffer(size_t capacity)
      : data_(std::make_unique_for_overwrite<char[]>(capacity)), cap_(capacity) {}

  size_t Len() const { return end_ - start_; }

  // Room for n more bytes at the end.
  std::span<char> Grow(size_t n) {
    // An empty buffer rewinds, which costs no copy. Otherwise, take capacity 100 with unread bytes
    // at 60 to 90: asking for 20 finds 10 at the tail but 70 in all, so the 30 bytes slide to the
    // front; asking for 80 moves them to a new block of max(200, 110) = 200.
    if (start_ == end_) start_ = end_ = 0;
    if (cap_ - end_ < n) {
      const size_t len = Len();
      if (cap_ - len < n) {
        const size_t cap = std::max(cap_ * 2, len + n);
        auto bigger = std::make_unique_for_overwrite<char[]>(cap);
        std::memcpy(bigger.get(), data_.get() + start_, len);
        data_ = std::move(bigger);
        cap_ = cap;
      } else {
        std::memmove(data_.get(), data_.get() + start_, len);
      }
      start_ = 0;
      end_ = len;
    }
    return {data_.get() + end_, n};
  }
  // Grow only reserves: bytes count as unread from here on. n must not exceed what the last Grow
  // was asked for, as nothing checks it.
  void Commit(size_t n) { end_ += n; }

  size_t Read(std::span<char> out) {
    const size_t n = std::min(out.size(), Len());
    std::memcpy(out.data(), data_.get() + start_, n);
    start_ += n;
    return n;
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t cap_;
  size_t start_ = 0;
  size_t end_ = 0;
};

// The receive window starts at initialStreamWindow, not maxWindow; the difference is part of the
// first grant. With 256 KiB and 1 MiB, and nothing unread, that grant is 768 KiB.
Stream::Stream(std::weak_ptr<mux::Session> session, uint32_t maxWindow, uint32_t id,
               streamState state)
    : recvWindow_(initialStreamWindow),
      id_(id),
      maxWindow_(maxWindow),
      session_(std::move(session)),
      state_(state) {}

// Defined here because destroying recvBuf_ needs the complete recvBuffer, which the header only
// declares.
Stream::~Stream() = default;

Addr Stream::LocalAddr() const {
  if (auto s = session_.lock()) return s->LocalAddr();
  return muxAddr("local");
}

Addr Stream::RemoteAddr() const {
  if (auto s = session_.lock()) return s->RemoteAddr();
  return muxAddr("remote");
}

void Stream::SetDeadline(Deadline t) {
  SetReadDeadline(t);
  SetWriteDeadline(t);
}
void Stream::SetReadDeadline(Deadline t) { readDeadline_.store(Encode(t)); }
void Stream::SetWriteDeadline(Deadline t) { writeDeadline_.store(Encode(t)); }

void Stream::Shrink() {
  std::lock_guard lock(recvLock_);
  if (recvBuf_ && recvBuf_->Len() == 0) recvBuf_.reset();
}

// Moving the state under the lock hands out SYN or ACK once only, so a caller that gets a flag has
// to put it in a frame.
uint16_t Stream::sendFlags() {
  std::lock_guard lock(stateLock_);
  switch (state_) {
    case streamState::streamInit:
      state_ = streamState::streamSYNSent;
      return flagSYN;
    case streamState::streamSYNReceived:
      state_ = streamState::streamEstablished;
      return flagACK;
    default:
      return 0;
  }
}

Error Stream::sendWindowUpdate(mux::Session& s) {
  std::lock_guard control(controlHdrLock_);
  const uint16_t flags = sendFlags();
  uint32_t delta;
  {
    std::lock_guard lock(recvLock_);
    const auto buffered = static_cast<uint32_t>(recvBuf_ ? recvBuf_->Len() : 0);
    // Unread bytes plus the open window may total at most maxWindow_. With a maximum of 256 KiB,
    // 16 KiB unread and 100 KiB still open, the grant is 140 KiB, which passes the half-window
    // threshold of 128 KiB.
    delta = (maxWindow_ - buffered) - recvWindow_;
    // A smaller grant is held back to save frames, unless a flag was taken above: the state has
    // already moved on, so the flag would be lost.
    if (delta < maxWindow_ / 2 && flags == 0) return Error();
    // Raised before the frame leaves, so data the peer sends on the new grant cannot meet the old
    // limit in readData.
    recvWindow_ += delta;
  }
  return s.waitForSendErr(header(typeWindowUpdate, flags, id_, delta), {});
}

Error Stream::sendClose(mux::Session& s) {
  std::lock_guard control(controlHdrLock_);
  const uint16_t flags = sendFlags() | flagFIN;
  return s.waitForSendErr(header(typeWindowUpdate, flags, id_, 0), {});
}

Result<size_t> Stream::Read(std::span<char> buf) {
  for (;;) {
    {
      std::lock_guard state(stateLock_);
      // After any kind of close, buffered bytes are still delivered before the end is reported,
      // whereas a reset discards them. Each return from Read notifies again, so that another
      // reader waiting on the same signal also gets to look.
      switch (state_) {
        case streamState::streamLocalClose:
        case streamState::streamRemoteClose:
        case streamState::streamClosed: {
          std::lock_guard lock(recvLock_);
          if (!recvBuf_ || recvBuf_->Len() == 0) {
            recvNotifyCh_.Notify();
            return size_t{0};
          }
          break;
        }
        case streamState::streamReset:
          recvNotifyCh_.Notify();
          return ErrConnectionReset;
        default:
          break;
      }
    }

    size_t n = 0;
    {
      std::lock_guard lock(recvLock_);
      if (recvBuf_ && recvBuf_->Len() > 0) n = recvBuf_->Read(buf);
    }
    if (n > 0) {
      // The bytes are the caller's now; a failed grant means the session is ending, which
      // the next read reports.
      if (auto s = session_.lock()) (void)sendWindowUpdate(*s);
      recvNotifyCh_.Notify();
      return n;
    }

    // Holding the session through the wait keeps the pointer given to the guard valid; the guard,
    // declared second, is destroyed first.
    const std::shared_ptr<mux::Session> s = session_.lock();
    const mux::Session::waiting waiting(s.get());
    if (recvNotifyCh_.Wait(Decode(readDeadline_.load())) == Wake::kTimeout) {
      recvNotifyCh_.Notify();
      return ErrTimeout;
    }
  }
}

Error Stream::Write(std::string_view data) {
  // Held for the whole call, so frames of two concurrent Writes cannot interleave, even while one
  // waits for window.
  std::lock_guard lock(sendLock_);
  std::shared_ptr<mux::Session> s = session_.lock();
  size_t total = 0;
  while (total < data.size()) {
    if (!s) return ErrStreamClosed;
    RZ_ASSIGN_OR_RETURN(size_t n, write(*s, data.substr(total), total > 0));
    total += n;
  }
  return Error();
}

Result<size_t> Stream::write(mux::Session& s, std::string_view b, bool partOfWrite) {
  for (;;) {
    {
      std::lock_guard state(stateLock_);
      switch (state_) {
        case streamState::streamLocalClose:
        case streamState::streamClosed:
          return ErrStreamClosed;
        case streamState::streamReset:
          return ErrConnectionReset;
        default:
          break;
      }
    }
    const uint32_t window = sendWindow_.load();
    if (window == 0) {
      const mux::Session::waiting waiting(&s);
      if (sendNotifyCh_.Wait(Decode(writeDeadline_.load())) == Wake::kTimeout) return ErrTimeout;
      continue;
    }
    const uint16_t flags = sendFlags();
    // With a window of 1000 and 2500 bytes to send, this frame takes 1000 and the next call waits
    // for a grant. The window cannot have shrunk since it was loaded: sendLock_ admits one writer,
    // and growSendWindow only adds.
    const auto n = static_cast<uint32_t>(std::min<size_t>(window, b.size()));
    // Charged on queueing, so a frame that leaves after its sender gave up is paid for.
    sendWindow_.fetch_sub(n);
    Session::sendFate fate;
    Error err =
        s.waitForSendData(header(typeData, flags, id_, n), b.substr(0, n), partOfWrite, fate);
    if (!err) return size_t{n};
    switch (fate) {
      // The frame never went out, so its charge is returned. Grants may have arrived meanwhile,
      // hence saturating instead of failing.
      case Session::sendFate::kWithdrawn:
        (void)growSendWindow(n, true);
        break;
      case Session::sendFate::kReset:
        // The peer sees a reset rather than a request cut short or sent twice.
        reset(s);
        break;
      case Session::sendFate::kWritten:
        break;
    }
    return err;
  }
}

Error Stream::Close() {
  bool remove = false;
  {
    std::lock_guard state(stateLock_);
    // A repeated Close returns here without a second FIN. If the peer has already closed, both
    // directions are finished and the session can forget the stream.
    switch (state_) {
      case streamState::streamSYNSent:
      case streamState::streamSYNReceived:
      case streamState::streamEstablished:
        state_ = streamState::streamLocalClose;
        break;
      case streamState::streamRemoteClose:
        state_ = streamState::streamClosed;
        remove = true;
        break;
      case streamState::streamLocalClose:
      case streamState::streamClosed:
      case streamState::streamReset:
        return Error();
      case streamState::streamInit:
        errors::Panic("unhandled state");
    }
  }
  // The state lock must be released by now, because sendClose takes it again through sendFlags.
  std::shared_ptr<mux::Session> s = session_.lock();
  if (s) (void)sendClose(*s);
  notifyWaiting();
  if (s && remove) s->closeStream(id_);
  return Error();
}

void Stream::reset(mux::Session& s) {
  {
    std::lock_guard state(stateLock_);
    state_ = streamState::streamReset;
  }
  notifyWaiting();
  s.closeStream(id_);
}

// Works from any state, sends nothing and leaves the session's own record of the stream alone.
void Stream::forceClose() {
  {
    std::lock_guard state(stateLock_);
    state_ = streamState::streamClosed;
  }
  notifyWaiting();
}

void Stream::notifyWaiting() {
  recvNotifyCh_.Notify();
  sendNotifyCh_.Notify();
}

Error Stream::processFlags(mux::Session& s, uint16_t flags) {
  bool remove = false;
  {
    std::lock_guard state(stateLock_);
    // ACK is handled before FIN, so a frame with both takes a SYN-sent stream through established
    // to remote close.
    if (flags & flagACK) {
      if (state_ == streamState::streamSYNSent) state_ = streamState::streamEstablished;
      s.establishStream(id_);
    }
    if (flags & flagFIN) {
      switch (state_) {
        case streamState::streamSYNSent:
        case streamState::streamSYNReceived:
        case streamState::streamEstablished:
          state_ = streamState::streamRemoteClose;
          break;
        case streamState::streamLocalClose:
          state_ = streamState::streamClosed;
          remove = true;
          break;
        // A FIN is refused in the remaining states, such as a second one after remote close; the
        // return also skips any RST in the same frame.
        default:
          s.logger_.Printf("[ERR] mux: unexpected FIN flag in state {}", static_cast<int>(state_));
          return ErrUnexpectedFlag;
      }
      notifyWaiting();
    }
    if (flags & flagRST) {
      state_ = streamState::streamReset;
      remove = true;
      notifyWaiting();
    }
  }
  if (remove) s.closeStream(id_);
  return Error();
}

bool Stream::growSendWindow(uint32_t n, bool saturate) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  uint32_t window = sendWindow_.load();
  uint32_t grown;
  do {
    // At window 4294967000 only 295 more fit, so adding 500 fails, or stops at 4294967295 when
    // saturating. If another thread changes the window first, the exchange reloads it and the
    // check runs again.
    if (n > kMax - window && !saturate) return false;
    grown = window + std::min(n, kMax - window);
  } while (!sendWindow_.compare_exchange_weak(window, grown));
  sendNotifyCh_.Notify();
  return true;
}

Error Stream::incrSendWindow(mux::Session& s, const header& hdr, uint16_t flags) {
  RZ_RETURN_IF_ERROR(processFlags(s, flags));
  // A frame that only carries flags has length 0, which always fits.
  if (!growSendWindow(hdr.Length(), false)) {
    s.logger_.Printf("[ERR] mux: send window overflow (stream: {}, window: {}, increment: {})", id_,
                     sendWindow_.load(), hdr.Length());
    return ErrSendWindowOverflow;
  }
  return Error();
}

Error Stream::readData(mux::Session& s, const header& hdr, uint16_t flags, io::Reader& conn) {
  RZ_RETURN_IF_ERROR(processFlags(s, flags));
  const uint32_t length = hdr.Length();
  if (length == 0) return Error();
  {
    std::lock_guard lock(recvLock_);
    // Checked once for the whole frame, before any payload is read. That covers every piece, as
    // sendWindowUpdate can only raise the window in between.
    if (length > recvWindow_) {
      s.logger_.Printf("[ERR] mux: receive window exceeded (stream: {}, remain: {}, recv: {})", id_,
                       recvWindow_, length);
      return ErrRecvWindowExceeded;
    }
    if (!recvBuf_) recvBuf_ = std::make_unique<recvBuffer>(length);
  }
  // The payload is taken in pieces, each made readable at once, so the reader consumes
  // (and grants window) while the rest of a large frame is still arriving. Half the
  // initial window is what a reader must take before it grants more: one wake-up of the
  // reader per grant, where smaller pieces cost a wake-up each (measured: a quarter more
  // throughput on one stream than 64 KiB pieces).
  constexpr uint32_t kPiece = initialStreamWindow / 2;
  for (uint32_t left = length; left > 0;) {
    const uint32_t n = std::min(left, kPiece);
    {
      // The lock spans the read because Grow's span points into the buffer, which Shrink could
      // free while nothing is committed. If the read fails, the partial bytes stay uncommitted and
      // the window is not charged.
      std::lock_guard lock(recvLock_);
      if (!recvBuf_) recvBuf_ = std::make_unique<recvBuffer>(left);  // shrunk meanwhile
      if (Error err = io::ReadFull(conn, recvBuf_->Grow(n))) {
        s.logger_.Printf("[ERR] mux: Failed to read stream data: {}", err.Text());
        return err;
      }
      recvBuf_->Commit(n);
      recvWindow_ -= n;
    }
    recvNotifyCh_.Notify();
    left -= n;
  }
  return Error();
}

}  // namespace rivezara::mux
