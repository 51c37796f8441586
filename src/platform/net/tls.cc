#include "platform/net/tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/net/socket.h"

namespace rivezara::net {

const Error ErrCertificate = Error::New("tls: failed to verify certificate");

namespace {

struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;
using SslPtr = std::unique_ptr<SSL, SslDeleter>;

constexpr auto kServerHandshakeTimeout = std::chrono::seconds(10);

// The library's reason for the oldest queued error, or `fallback`.
std::string LibraryReason(std::string_view fallback) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  const char* reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
  return reason != nullptr ? reason : std::string(fallback);
}

// OpenSSL's own socket transport writes with write(2), which raises SIGPIPE when the peer
// has gone and would end the process. This one sends with MSG_NOSIGNAL instead.
int BioWrite(BIO* bio, const char* data, size_t len, size_t* written) {
  BIO_clear_retry_flags(bio);
  ssize_t n = send(BIO_get_fd(bio, nullptr), data, len, MSG_NOSIGNAL);
  if (n >= 0) {
    *written = static_cast<size_t>(n);
    return 1;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
  return 0;
}

int BioRead(BIO* bio, char* data, size_t len, size_t* read) {
  BIO_clear_retry_flags(bio);
  ssize_t n = recv(BIO_get_fd(bio, nullptr), data, len, 0);
  if (n > 0) {
    *read = static_cast<size_t>(n);
    return 1;
  }
  // The library asks whether the input has ended when a read finds nothing, so that it can
  // tell a peer that left without its closing alert from a failed socket.
  if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_read(bio);
  }
  return 0;
}

long BioCtrl(BIO* bio, int cmd, long /*num*/, void* ptr) {
  switch (cmd) {
    case BIO_C_SET_FD:
      BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(ptr))));
      BIO_set_init(bio, 1);
      return 1;
    case BIO_C_GET_FD: {
      int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
      if (ptr != nullptr) *static_cast<int*>(ptr) = fd;
      return fd;
    }
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
    default:
      return 0;
  }
}

const BIO_METHOD* SocketBio() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "socket without SIGPIPE");
    BIO_meth_set_write_ex(m, BioWrite);
    BIO_meth_set_read_ex(m, BioRead);
    BIO_meth_set_ctrl(m, BioCtrl);
    return m;
  }();
  return method;
}

// Attaches the socket to the session through the transport above.
Error AttachSocket(SSL* ssl, int fd) {
  BIO* bio = BIO_new(SocketBio());
  if (bio == nullptr) return errors::Errorf("tls: {}", LibraryReason("cannot make a transport"));
  BIO_set_fd(bio, fd, BIO_NOCLOSE);
  SSL_set_bio(ssl, bio, bio);
  return Error();
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// One TLS session over a non-blocking socket. OpenSSL must not run two calls on one
// session at once, so each call holds `mu_`; waits for the socket happen outside it, so
// a reader blocked on input never holds up a writer.
class TlsConn final : public SocketConn {
 public:
  TlsConn(std::unique_ptr<Socket> socket, SslCtxPtr ctx, SslPtr ssl)
      : SocketConn(std::move(socket)), ctx_(std::move(ctx)), ssl_(std::move(ssl)) {}

  // Runs the client or server handshake until it completes or the deadline passes.
  Error Handshake(bool client, Deadline deadline) {
    for (;;) {
      int rc, err;
      {
        std::lock_guard lock(mu_);
        ERR_clear_error();
        rc = client ? SSL_connect(ssl_.get()) : SSL_accept(ssl_.get());
        err = SSL_get_error(ssl_.get(), rc);
      }
      if (rc == 1) return Error();
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        auto dir =
            err == SSL_ERROR_WANT_READ ? Socket::Direction::kRead : Socket::Direction::kWrite;
        RZ_RETURN_IF_ERROR(socket_->WaitUntil(dir, deadline));
        continue;
      }
      long verify = SSL_get_verify_result(ssl_.get());
      if (verify != X509_V_OK) {
        ERR_clear_error();
        return Error::Wrap(
            fmt::format("{}: {}", ErrCertificate.Text(), X509_verify_cert_error_string(verify)),
            ErrCertificate);
      }
      return errors::Errorf("tls: handshake failed: {}", Cause(err));
    }
  }

  Result<size_t> Read(std::span<char> buf) override {
    if (buf.empty()) return size_t{0};
    return Transfer("read", Socket::Direction::kRead,
                    [&](size_t* n) { return SSL_read_ex(ssl_.get(), buf.data(), buf.size(), n); });
  }

  Error Write(std::string_view data) override {
    while (!data.empty()) {
      RZ_ASSIGN_OR_RETURN(size_t n, Transfer("write", Socket::Direction::kWrite, [&](size_t* n) {
                            return SSL_write_ex(ssl_.get(), data.data(), data.size(), n);
                          }));
      if (n == 0) return socket_->OpError("write", ErrClosed);
      data.remove_prefix(n);
    }
    return Error();
  }

  // Sends the closing alert when the socket still takes it, then shuts the socket.
  Error Close() override {
    if (!socket_->IsShutdown()) {
      std::lock_guard lock(mu_);
      SSL_shutdown(ssl_.get());
      ERR_clear_error();
    }
    socket_->Shutdown();
    return Error();
  }

 private:
  // Runs `call` (a read or a write of OpenSSL) under the lock until it moves bytes,
  // waiting for the socket whenever OpenSSL asks; 0 bytes: the peer's closing alert.
  template <class Call>
  Result<size_t> Transfer(std::string_view op, Socket::Direction dir, Call call) {
    for (;;) {
      if (socket_->IsShutdown()) return socket_->OpError(op, ErrClosed);
      if (socket_->Expired(dir)) return socket_->OpError(op, ErrDeadlineExceeded);
      size_t n = 0;
      int rc, err;
      {
        std::lock_guard lock(mu_);
        ERR_clear_error();
        rc = call(&n);
        err = SSL_get_error(ssl_.get(), rc);
      }
      if (rc == 1) return n;
      if (err == SSL_ERROR_ZERO_RETURN) return size_t{0};
      RZ_RETURN_IF_ERROR(WaitOrFail(err, op));
    }
  }

  // Waits for the socket when OpenSSL asks for it; otherwise the failure of `op`.
  Error WaitOrFail(int err, std::string_view op) {
    if (err == SSL_ERROR_WANT_READ) return socket_->Wait(Socket::Direction::kRead, op);
    if (err == SSL_ERROR_WANT_WRITE) return socket_->Wait(Socket::Direction::kWrite, op);
    if (socket_->IsShutdown()) return socket_->OpError(op, ErrClosed);
    return socket_->OpError(op, errors::Errorf("tls: {}", Cause(err)));
  }

  std::string Cause(int err) const {
    if (err == SSL_ERROR_SYSCALL) {
      int saved = errno;
      std::string reason = LibraryReason("");
      if (!reason.empty()) return reason;
      return saved != 0 ? ErrnoText(saved) : "unexpected EOF";
    }
    if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      ERR_clear_error();
      return "unexpected EOF";
    }
    return LibraryReason("internal error");
  }

  SslCtxPtr ctx_;
  SslPtr ssl_;
  std::mutex mu_;
};

Result<SslCtxPtr> NewContext(const SSL_METHOD* method) {
  SslCtxPtr ctx(SSL_CTX_new(method));
  if (!ctx) return errors::Errorf("tls: {}", LibraryReason("cannot make a context"));
  // Only the closing alert tells the end of a stream from a connection cut on the way (a
  // node that died, a forwarder that dropped it, half a record): input that ends without it
  // fails the read with "tls: unexpected EOF", so SSL_OP_IGNORE_UNEXPECTED_EOF stays off.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return ctx;
}

Error SetVersion(SSL_CTX* ctx, uint16_t version, bool minimum) {
  if (version == 0) return Error();
  int ok = minimum ? SSL_CTX_set_min_proto_version(ctx, version)
                   : SSL_CTX_set_max_proto_version(ctx, version);
  if (ok == 1) return Error();
  ERR_clear_error();
  return errors::Errorf("tls: protocol version {:#06x} is not supported", version);
}

constexpr uint16_t kFallbackSCSV = 0x5600;

bool IsTls13Suite(uint16_t code) { return (code >> 8) == 0x13; }

// Leaves the context only its TLS 1.3 suites. The library reports an empty list of older
// suites as a failure while it applies it, so the outcome is checked on the list itself.
Error RefuseOlderSuites(SSL_CTX* ctx) {
  (void)SSL_CTX_set_cipher_list(ctx, "");
  ERR_clear_error();
  const STACK_OF(SSL_CIPHER)* left = SSL_CTX_get_ciphers(ctx);
  for (int i = 0; i < sk_SSL_CIPHER_num(left); ++i) {
    const SSL_CIPHER* c = sk_SSL_CIPHER_value(left, i);
    if (!IsTls13Suite(SSL_CIPHER_get_protocol_id(c))) {
      return errors::Errorf("tls: cannot refuse the cipher suite {}", SSL_CIPHER_get_name(c));
    }
  }
  return Error();
}

}  // namespace

Error ApplyProtocolSettings(SSL_CTX* ctx, const TlsSettings& settings) {
  RZ_RETURN_IF_ERROR(SetVersion(ctx, settings.min_version, true));
  RZ_RETURN_IF_ERROR(SetVersion(ctx, settings.max_version, false));
  if (settings.cipher_suites.empty()) return Error();
  SslPtr probe(SSL_new(ctx));
  if (!probe) return errors::Errorf("tls: {}", LibraryReason("cannot make a session"));
  std::string older, tls13;
  for (uint16_t code : settings.cipher_suites) {
    // The fallback signal is not a suite; the library sends it itself where it applies.
    if (code == kFallbackSCSV) continue;
    const unsigned char bytes[2] = {static_cast<unsigned char>(code >> 8),
                                    static_cast<unsigned char>(code & 0xff)};
    const SSL_CIPHER* cipher = SSL_CIPHER_find(probe.get(), bytes);
    if (cipher == nullptr) {
      return errors::Errorf("tls: cipher suite {:#06x} is not supported", code);
    }
    std::string& list = IsTls13Suite(code) ? tls13 : older;
    if (!list.empty()) list += ':';
    list += SSL_CIPHER_get_name(cipher);
  }
  if (older.empty()) {
    RZ_RETURN_IF_ERROR(RefuseOlderSuites(ctx));
  } else if (SSL_CTX_set_cipher_list(ctx, older.c_str()) != 1) {
    return errors::Errorf("tls: no usable cipher suite in {}", older);
  }
  if (!tls13.empty() && SSL_CTX_set_ciphersuites(ctx, tls13.c_str()) != 1) {
    return errors::Errorf("tls: no usable cipher suite in {}", tls13);
  }
  ERR_clear_error();
  return Error();
}

Error LoadTrustedRoots(SSL_CTX* ctx, const TlsSettings& settings) {
  int loaded = settings.root_ca_file.empty()
                   ? SSL_CTX_set_default_verify_paths(ctx)
                   : SSL_CTX_load_verify_locations(ctx, settings.root_ca_file.c_str(), nullptr);
  if (loaded == 1) return Error();
  return errors::Errorf("tls: cannot load trusted roots: {}", LibraryReason("unreadable"));
}

bool RootsFromEnvironment() {
  // The library reads them unless the program runs with raised privileges; so do we.
  return secure_getenv(X509_get_default_cert_file_env()) != nullptr ||
         secure_getenv(X509_get_default_cert_dir_env()) != nullptr;
}

Result<std::unique_ptr<Conn>> DialTls(std::string_view address, std::chrono::nanoseconds timeout,
                                      const TlsSettings& settings) {
  RZ_ASSIGN_OR_RETURN(HostPort hp, SplitHostPort(address));
  if (hp.host.empty() && !settings.insecure_skip_verify) {
    return Error::New("tls: a host name is needed to verify the server's certificate");
  }
  RZ_ASSIGN_OR_RETURN(SslCtxPtr ctx, NewContext(TLS_client_method()));
  RZ_RETURN_IF_ERROR(ApplyProtocolSettings(ctx.get(), settings));
  if (!settings.insecure_skip_verify) {
    RZ_RETURN_IF_ERROR(LoadTrustedRoots(ctx.get(), settings));
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  }

  Deadline deadline = DeadlineAfter(timeout);
  RZ_ASSIGN_OR_RETURN(auto socket, DialSocket(address, deadline));
  SslPtr ssl(SSL_new(ctx.get()));
  if (!ssl) return errors::Errorf("tls: {}", LibraryReason("cannot make a session"));
  RZ_RETURN_IF_ERROR(AttachSocket(ssl.get(), socket->fd()));
  bool ip = IsIpLiteral(hp.host);
  if (!hp.host.empty() && !ip) SSL_set_tlsext_host_name(ssl.get(), hp.host.c_str());
  if (!settings.insecure_skip_verify) {
    int ok = ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), hp.host.c_str())
                : SSL_set1_host(ssl.get(), hp.host.c_str());
    if (ok != 1) return errors::Errorf("tls: cannot check the host {}", hp.host);
  }
  auto conn = std::make_unique<TlsConn>(std::move(socket), std::move(ctx), std::move(ssl));
  RZ_RETURN_IF_ERROR(conn->Handshake(true, deadline));
  return std::unique_ptr<Conn>(std::move(conn));
}

namespace {

class TlsListener final : public Listener {
 public:
  TlsListener(std::unique_ptr<Socket> socket, SslCtxPtr ctx)
      : socket_(std::move(socket)), ctx_(std::move(ctx)) {}

  Result<std::unique_ptr<Conn>> Accept() override {
    RZ_ASSIGN_OR_RETURN(auto socket, AcceptSocket(*socket_));
    SslPtr ssl(SSL_new(ctx_.get()));
    if (!ssl) return errors::Errorf("tls: {}", LibraryReason("cannot make a session"));
    RZ_RETURN_IF_ERROR(AttachSocket(ssl.get(), socket->fd()));
    SSL_CTX_up_ref(ctx_.get());
    auto conn = std::make_unique<TlsConn>(std::move(socket), SslCtxPtr(ctx_.get()), std::move(ssl));
    RZ_RETURN_IF_ERROR(conn->Handshake(false, DeadlineAfter(kServerHandshakeTimeout)));
    return std::unique_ptr<Conn>(std::move(conn));
  }
  std::string Addr() const override { return socket_->LocalAddr(); }
  void Close() override { socket_->Shutdown(); }

 private:
  std::unique_ptr<Socket> socket_;
  SslCtxPtr ctx_;
};

}  // namespace

Result<std::unique_ptr<Listener>> ListenTls(std::string_view address, const std::string& cert_file,
                                            const std::string& key_file) {
  RZ_ASSIGN_OR_RETURN(SslCtxPtr ctx, NewContext(TLS_server_method()));
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    return errors::Errorf("tls: cannot load {} and {}: {}", cert_file, key_file,
                          LibraryReason("unreadable"));
  }
  RZ_ASSIGN_OR_RETURN(auto socket, ListenSocket(address));
  return std::unique_ptr<Listener>(
      std::make_unique<TlsListener>(std::move(socket), std::move(ctx)));
}

}  // namespace rivezara::net
