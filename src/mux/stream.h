// A stream: one ordered, flow-controlled, full-duplex byte stream inside a session.
//
// States (numbers as logged): init 0, SYN sent 1, SYN received 2, established 3,
// local close 4, remote close 5, closed 6, reset 7. The first frame this side sends
// carries SYN (opener) or ACK (acceptor). Each side sends at most what the other granted;
// the receiver grants more once its reader has consumed half the window.
//
// Locks, outer first: sendLock (a whole Write), controlHdrLock (a control frame),
// stateLock, recvLock; the session's streamLock inside stateLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "mux/frame.h"
#include "mux/wait.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace rivezara::mux {

using errors::Error;
using errors::Result;

class Session;

enum class streamState : int {
  streamInit = 0,
  streamSYNSent = 1,
  streamSYNReceived = 2,
  streamEstablished = 3,
  streamLocalClose = 4,
  streamRemoteClose = 5,
  streamClosed = 6,
  streamReset = 7,
};

class Stream : public io::ReadWriteCloser {
 public:
  // Buffered data first; 0 at the end of input once the stream is closed and drained;
  // ErrConnectionReset after a reset; ErrTimeout at the read deadline.
  Result<size_t> Read(std::span<char> buf) override;
  // Sends all of data in frames no larger than the send window. A frame that cannot be
  // written within the session's ConnectionWriteTimeout gives ErrConnectionWriteTimeout at
  // that time-out; the write is then never half-sent: either none of data went out and
  // the stream goes on, or the stream is reset (the peer sees the reset, and later reads
  // and writes give ErrConnectionReset).
  Error Write(std::string_view data) override;
  // Half-closes (FIN); always no error.
  Error Close() override;

  // A deadline is consulted when an operation starts to wait; Deadline() clears it.
  void SetDeadline(Deadline t);
  void SetReadDeadline(Deadline t);
  void SetWriteDeadline(Deadline t);

  // Drops the receive buffer when it holds no unread byte.
  void Shrink();

  uint32_t StreamID() const { return id_; }
  // The owning session, or none once it is gone.
  std::shared_ptr<mux::Session> Session() const { return session_.lock(); }
  Addr LocalAddr() const;
  Addr RemoteAddr() const;

  // Made by the session only.
  Stream(std::weak_ptr<mux::Session> session, uint32_t maxWindow, uint32_t id, streamState state);
  ~Stream() override;

 private:
  friend class mux::Session;
  class recvBuffer;

  uint16_t sendFlags();
  Error sendWindowUpdate(mux::Session& s);
  Error sendClose(mux::Session& s);
  // One frame; `partOfWrite` when earlier frames of the same Write went out.
  Result<size_t> write(mux::Session& s, std::string_view b, bool partOfWrite);
  // Adds n to the send window; past 2^32 - 1 it saturates, or fails without `saturate`.
  bool growSendWindow(uint32_t n, bool saturate);
  // Resets the stream on this side; the session has told the peer.
  void reset(mux::Session& s);
  Error incrSendWindow(mux::Session& s, const header& hdr, uint16_t flags);
  Error readData(mux::Session& s, const header& hdr, uint16_t flags, io::Reader& conn);
  Error processFlags(mux::Session& s, uint16_t flags);
  void forceClose();
  void notifyWaiting();

  uint32_t recvWindow_;  // guarded by recvLock_
  std::atomic<uint32_t> sendWindow_{initialStreamWindow};
  const uint32_t id_;
  const uint32_t maxWindow_;
  const std::weak_ptr<mux::Session> session_;

  std::mutex stateLock_;
  streamState state_;

  std::mutex recvLock_;
  std::unique_ptr<recvBuffer> recvBuf_;

  std::mutex controlHdrLock_;
  std::mutex sendLock_;

  sync::Signal recvNotifyCh_;
  sync::Signal sendNotifyCh_;

  std::atomic<Deadline::rep> readDeadline_{0};
  std::atomic<Deadline::rep> writeDeadline_{0};
};

}  // namespace rivezara::mux
