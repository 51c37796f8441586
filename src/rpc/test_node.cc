/*
 * Serves test clients on a loopback port from one accepting thread, which reads a mode byte from
 * each connection and passes it to the raw handler or to a multiplexed session. A session's thread
 * accepts streams, and each stream gets a thread that reads request frames and writes the
 * handler's replies. Those threads are collected in threads_, which mu_ guards along with the live
 * sessions, the raw connections and the two flags. Shutdown first stops the acceptor, then ends
 * the sessions, then joins what is left.
 */
#include "rpc/test_node.h"

#include "mux/session.h"
#include "mux/stream.h"
#include "platform/io/bufio.h"
#include "platform/io/copy.h"
#include "platform/net/tls.h"
#include "rpc/dialer.h"

namespace rivezara::rpc {

errors::Result<std::unique_ptr<TestNode>> TestNode::Start(Options options) {
  std::unique_ptr<TestNode> node(new TestNode(std::move(options)));
  const bool tls = !node->options_.cert_file.empty() && !node->options_.key_file.empty();
  RZ_ASSIGN_OR_RETURN(node->listener_, tls ? net::ListenTls("127.0.0.1:0", node->options_.cert_file,
                                                            node->options_.key_file)
                                           : net::Listen("127.0.0.1:0"));
  node->addr_ = node->listener_->Addr();
  // Set before the acceptor starts, so no lock is needed yet.
  node->opened_ = !node->options_.gated;
  node->acceptor_ = std::thread([n = node.get()] { n->acceptLoop(); });
  return node;
}

TestNode::~TestNode() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // A gated node that was never opened still has its acceptor waiting, and the join below would
    // hang without this.
    opened_ = true;
    // A raw thread removes its pointer under mu_ before it lets go of the connection, so the
    // pointers met here are still valid.
    for (net::Conn* c : raw_) c->Shutdown();
  }
  open_.notify_all();
  listener_->Close();
  // Only the acceptor adds to live_, so once it has ended DropSessions sees the last of the
  // sessions.
  acceptor_.join();
  DropSessions();
  // A session's task may still hand out a stream it accepted just before the end.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    // Joined without mu_, because a running thread may need it to spawn a stream or to leave raw_.
    for (std::thread& t : threads) t.join();
  }
}

void TestNode::Open() {
  {
    std::lock_guard lock(mu_);
    opened_ = true;
  }
  open_.notify_all();
}

void TestNode::DropSessions() {
  std::vector<std::shared_ptr<mux::Session>> live;
  {
    std::lock_guard lock(mu_);
    // Taken out under the lock but closed outside it, since a session's thread may be waiting for
    // mu_ in spawn.
    live.swap(live_);
  }
  for (auto& s : live) {
    (void)s->Close();
    s->WaitTasks();
  }
}

void TestNode::spawn(std::function<void()> task) {
  std::lock_guard lock(mu_);
  threads_.emplace_back(std::move(task));
}

void TestNode::acceptLoop() {
  {
    std::unique_lock lock(mu_);
    open_.wait(lock, [&] { return opened_; });
  }
  for (;;) {
    auto accepted = listener_->Accept();
    if (!accepted.ok()) {
      if (accepted.error().Is(net::ErrClosed)) return;
      continue;  // a client that gave up its handshake
    }
    std::unique_ptr<net::Conn> conn = std::move(accepted).value();
    char mode = 0;
    if (io::ReadFull(*conn, std::span<char>(&mode, 1))) continue;
    if (mode == static_cast<char>(MuxHeader) && options_.carrier) {
      conn = options_.carrier(std::move(conn));
    }
    std::lock_guard lock(mu_);
    // A connection that arrives after the destructor went through raw_ would not be shut down by
    // it, and joining its thread could block, so it is dropped here.
    if (stopping_) return;
    if (mode == static_cast<char>(MuxHeaderRaw) && options_.raw) {
      std::shared_ptr<net::Conn> raw = std::move(conn);
      raw_.push_back(raw.get());
      threads_.emplace_back([this, raw] {
        options_.raw(*raw);
        std::lock_guard lock(mu_);
        std::erase(raw_, raw.get());
      });
    } else if (mode == static_cast<char>(MuxHeader)) {
      auto session = mux::Server(muxCarrier(std::move(conn)));
      if (!session.ok()) continue;
      ++sessions_;
      live_.push_back(*session);
      threads_.emplace_back([this, s = *session] { serveSession(s); });
    }
  }
}

void TestNode::serveSession(std::shared_ptr<mux::Session> session) {
  for (;;) {
    auto stream = session->AcceptStream();
    if (!stream.ok()) return;
    spawn([this, s = *stream] {
      io::BufferedWriter w(*s);
      for (;;) {
        auto request = tlv::ReadTLV(*s);
        if (!request.ok()) break;
        std::optional<tlv::Frame> reply = options_.handler(*request);
        // Flushed after every reply, because the peer may wait for it before it sends the next
        // request.
        if (!reply || tlv::WriteTLV(w, reply->type, reply->value) || w.Flush()) break;
      }
      (void)s->Close();
    });
  }
}

}  // namespace rivezara::rpc
