// A stand-in of a data node's TCP interface for tests, on our own session in its
// accepting role: multiplexed connections (mode byte 4) answer each request frame through
// a handler; raw connections (mode byte 5) go to a handler of their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors/result.h"
#include "platform/net/conn.h"
#include "platform/net/tcp.h"
#include "tlv/tlv.h"

namespace rivezara::mux {
class Session;
}  // namespace rivezara::mux

namespace rivezara::rpc {

class TestNode {
 public:
  // The reply to one request, or none to end the stream instead (FIN).
  using Handler = std::function<std::optional<tlv::Frame>(const tlv::Frame& request)>;
  // Runs on a raw connection after its mode byte; the socket closes when it returns. Over
  // TLS that close carries no closing alert, so the peer reads a stream cut short: a
  // handler that ends its stream as a node does calls Close first.
  using RawHandler = std::function<void(net::Conn& conn)>;

  struct Options {
    Handler handler;
    RawHandler raw;
    // TLS with this certificate and key when both are set.
    std::string cert_file;
    std::string key_file;
    // Accept no connection before Open is called.
    bool gated = false;
    // Stands between each multiplexed connection and its session, to make a node that
    // misbehaves on the wire; it runs on the accepting thread.
    std::function<std::unique_ptr<net::Conn>(std::unique_ptr<net::Conn>)> carrier;
  };

  static errors::Result<std::unique_ptr<TestNode>> Start(Options options);
  ~TestNode();

  const std::string& Addr() const { return addr_; }
  // Lets a gated node accept.
  void Open();
  // Multiplexed connections accepted so far.
  int Sessions() const { return sessions_.load(); }
  // Ends every session, as a node that goes away between calls.
  void DropSessions();

 private:
  explicit TestNode(Options options) : options_(std::move(options)) {}
  void acceptLoop();
  void serveSession(std::shared_ptr<mux::Session> session);
  void spawn(std::function<void()> task);

  Options options_;
  std::unique_ptr<net::Listener> listener_;
  std::string addr_;
  std::atomic<int> sessions_{0};

  std::mutex mu_;
  std::condition_variable open_;
  bool opened_ = false;
  bool stopping_ = false;
  std::vector<std::shared_ptr<mux::Session>> live_;
  std::vector<net::Conn*> raw_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace rivezara::rpc
