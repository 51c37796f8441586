/*
 * Dials a node over plain TCP or TLS, writes the mode byte, and adapts a connection to carry a mux
 * session. DialTimeout is dialMode with the raw mode fixed. For a session, the caller passes
 * MuxHeader to dialMode and hands the result to muxCarrier, which takes ownership, so the mode
 * byte goes out ahead of the first frame.
 */
#include "rpc/dialer.h"

#include "platform/net/tcp.h"

namespace rivezara::rpc {
namespace {

// Forwards to the connection it owns; both addresses are tagged "tcp", under TLS too.
class carrier final : public mux::Conn {
 public:
  explicit carrier(std::unique_ptr<net::Conn> conn) : conn_(std::move(conn)) {}
  Result<size_t> Read(std::span<char> buf) override { return conn_->Read(buf); }
  Error Write(std::string_view data) override { return conn_->Write(data); }
  Error Close() override { return conn_->Close(); }
  void Shutdown() override { conn_->Shutdown(); }
  std::optional<mux::Addr> LocalAddr() const override {
    return mux::Addr("tcp", conn_->LocalAddr());
  }
  std::optional<mux::Addr> RemoteAddr() const override {
    return mux::Addr("tcp", conn_->RemoteAddr());
  }

 private:
  std::unique_ptr<net::Conn> conn_;
};

}  // namespace

Result<std::unique_ptr<net::Conn>> dialMode(std::string_view addr, std::chrono::nanoseconds timeout,
                                            const net::TlsSettings* tls, uint8_t mode) {
  RZ_ASSIGN_OR_RETURN(std::unique_ptr<net::Conn> conn,
                      tls ? net::DialTls(addr, timeout, *tls) : net::Dial(addr, timeout));
  const char b = static_cast<char>(mode);
  // The write's error is returned and the result of Close dropped, so the caller sees the first
  // cause.
  if (Error err = conn->Write(std::string_view(&b, 1))) {
    (void)conn->Close();
    return err;
  }
  return conn;
}

Result<std::unique_ptr<net::Conn>> DialTimeout(std::string_view addr,
                                               std::chrono::nanoseconds timeout,
                                               const net::TlsSettings* tls) {
  return dialMode(addr, timeout, tls, MuxHeaderRaw);
}

std::unique_ptr<mux::Conn> muxCarrier(std::unique_ptr<net::Conn> conn) {
  return std::make_unique<carrier>(std::move(conn));
}

}  // namespace rivezara::rpc
