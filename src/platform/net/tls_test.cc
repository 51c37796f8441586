/*
 * Runs the TLS client and listener over real loopback sockets and checks certificate and name
 * verification, the negotiated version and suite, the connect time-out, traffic in both directions
 * and how a stream ends. Most clients dial an httplib server whose handshake callback and request
 * handler record what arrived, under a mutex because they run on the server's threads. Tests that
 * need to steer the peer by hand use ListenTls, with Accept on a second thread, since a handshake
 * needs both sides running at once. One set of certificates is made for the suite, and Trusting
 * gives clients its CA as their root.
 */
#include "platform/net/tls.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <mutex>
#include <thread>

#include "platform/net/socket_testing.h"
#include "platform/net/testcert.h"

namespace rivezara::net {
namespace {

using namespace std::chrono_literals;

// An HTTPS server on loopback that records the server name each client announced and
// the protocol and suite of the last request ("TLSv1.2 ECDHE-...").
class HttpsServer {
 public:
  // `setup` may restrict the server's context further.
  explicit HttpsServer(const TestCertificates& certs, std::function<void(SSL_CTX*)> setup = nullptr)
      : server_([&](SSL_CTX& ctx) {
          SSL_CTX_use_certificate_chain_file(&ctx, certs.cert_file.c_str());
          SSL_CTX_use_PrivateKey_file(&ctx, certs.key_file.c_str(), SSL_FILETYPE_PEM);
          // OpenSSL calls back through a plain function pointer, so the object travels as the
          // callback's argument. This runs while server_ is being constructed, before mu_ and the
          // strings exist, so the pointer is merely stored here.
          SSL_CTX_set_tlsext_servername_arg(&ctx, this);
          SSL_CTX_set_tlsext_servername_callback(&ctx, &HttpsServer::OnServerName);
          // Runs last, so a test can override what was set above.
          if (setup) setup(&ctx);
          return true;
        }) {
    server_.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The handler runs on a thread of the server while the test may be reading.
        std::lock_guard lock(mu_);
        suite_ = std::string(SSL_get_version(req.ssl)) + " " + SSL_get_cipher_name(req.ssl);
      }
      res.set_content("hello", "text/plain");
    });
    // Binding comes before the thread starts, so the port the system picked is known to Addr
    // without a race.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The constructor returns once the server reports that it is running; the destructor's stop
    // then meets a live accept loop instead of one that has yet to start.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~HttpsServer() {
    // stop makes listen_after_bind return; without it the join would wait for ever.
    server_.stop();
    thread_.join();
  }
  std::string Addr(const std::string& host) const { return host + ":" + std::to_string(port_); }
  std::string LastServerName() {
    std::lock_guard lock(mu_);
    return server_name_;
  }
  // Empty until a request has been answered: a handshake alone does not set it.
  std::string LastSuite() {
    std::lock_guard lock(mu_);
    return suite_;
  }

 private:
  static int OnServerName(SSL* ssl, int*, void* arg) {
    auto* self = static_cast<HttpsServer*>(arg);
    // Null when the client sent no SNI, as when it dials an IP address.
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard lock(self->mu_);
    self->server_name_ = name != nullptr ? name : "";
    // Every name is accepted, so a mismatch is left for the client to find in the certificate.
    return SSL_TLSEXT_ERR_OK;
  }

  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  // Differs from the empty string, which means a handshake that carried no name.
  std::string server_name_ = "(no handshake)";
  std::string suite_;
};

// Sends one request and returns the whole answer.
std::string Get(Conn& c) {
  // An Error tests true when it holds a failure, so EXPECT_FALSE means success. "Connection:
  // close" makes the server end the stream, which ends the loop below.
  EXPECT_FALSE(c.Write("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  std::string out;
  char buf[4096];
  for (;;) {
    auto r = c.Read(buf);
    // A failed read ends the loop like the end of the stream; callers judge the text gathered so
    // far.
    if (!r.ok() || *r == 0) break;
    out.append(buf, *r);
  }
  return out;
}

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // "localhost" is left out on purpose of these names: it reaches the same server but must fail
    // the host name check.
    auto c = MakeTestCertificates("DNS:server.test,IP:127.0.0.1");
    ASSERT_TRUE(c.ok()) << c.error().Text();
    certs_ = new TestCertificates(std::move(c).value());
  }
  static void TearDownTestSuite() { delete certs_; }

  TlsSettings Trusting() const {
    TlsSettings s;
    s.root_ca_file = certs_->ca_file;
    return s;
  }
  static TestCertificates* certs_;
};
// Set by SetUpTestSuite and freed once after the last test, so tests must not keep or change it.
TestCertificates* TlsTest::certs_ = nullptr;

TEST_F(TlsTest, VerifiedConnectionToAnAddressInTheCertificate) {
  HttpsServer server(*certs_);
  auto c = DialTls(server.Addr("127.0.0.1"), 1s, Trusting());
  ASSERT_TRUE(c.ok()) << c.error().Text();
  // The handshake is over before the connection is handed over.
  EXPECT_EQ(server.LastServerName(), "");
  std::string answer = Get(**c);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("hello"), std::string::npos);
}

TEST_F(TlsTest, WrongHostNameFailsUnlessVerificationIsSkipped) {
  HttpsServer server(*certs_);
  // SNI leaves in the client's first message, before it sees the certificate, so the server has
  // recorded "localhost" even though the client then gives up.
  auto c = DialTls(server.Addr("localhost"), 1s, Trusting());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().Text(), "tls: failed to verify certificate: hostname mismatch");
  EXPECT_TRUE(c.error().Is(ErrCertificate));
  EXPECT_EQ(server.LastServerName(), "localhost");

  // No root file is set either, so this shows that both the chain and the name go unchecked.
  TlsSettings skip;
  skip.insecure_skip_verify = true;
  c = DialTls(server.Addr("localhost"), 1s, skip);
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_EQ(Get(**c).rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(TlsTest, UntrustedRootFails) {
  HttpsServer server(*certs_);
  // Default settings fall back to the general roots, which do not hold the CA generated for this
  // run. The rest of the message is OpenSSL's wording, so just the start is compared.
  auto c = DialTls(server.Addr("127.0.0.1"), 1s, TlsSettings());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().Text().rfind("tls: failed to verify certificate: ", 0), 0u)
      << c.error().Text();
  EXPECT_TRUE(c.error().Is(ErrCertificate));
}

// A server of TLS 1.2 alone with one suite, and one of TLS 1.2 and 1.3 with the library's
// suites. A list of one kind of suite leaves the other kind nothing, but TLS 1.3 keeps
// its own suites: a list of older suites only must not push connections down to TLS 1.2.
TEST_F(TlsTest, VersionsAndCipherSuitesReachTheHandshake) {
  // The certificate's key must fit an ECDSA suite for this server to complete any handshake.
  HttpsServer tls12(*certs_, [](SSL_CTX* ctx) {
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES256-GCM-SHA384");
  });
  HttpsServer tls13(*certs_);
  // Rows that leave out `negotiated` expect the handshake to fail. For example, {0x1303} against
  // tls12 offers a TLS 1.3 suite alone while the server stops at TLS 1.2, so nothing is shared;
  // {0x1301, 0xC02C} succeeds there through its second entry.
  struct Case {
    const char* name;
    HttpsServer& server;
    std::vector<uint16_t> suites;
    uint16_t min = 0, max = 0;
    // The start of the negotiated "protocol suite"; empty: the handshake fails.
    std::string negotiated = "";
  } cases[] = {
      {"defaults", tls12, {}, 0, 0, "TLSv1.2 ECDHE-ECDSA-AES256-GCM-SHA384"},
      {"tls 1.3 only", tls12, {}, kVersionTLS13},
      {"the server's suite", tls12, {0xC02C}, 0, 0, "TLSv1.2 ECDHE-ECDSA-AES256-GCM-SHA384"},
      {"another suite", tls12, {0xC02B}},
      {"a tls 1.3 suite allows no older one", tls12, {0x1303}},
      {"nor when tls 1.2 is the most", tls12, {0x1303}, 0, kVersionTLS12},
      {"the fallback signal alone allows no older suite", tls12, {0x5600}},
      {"both kinds", tls12, {0x1301, 0xC02C}, 0, 0, "TLSv1.2 ECDHE-ECDSA-AES256-GCM-SHA384"},
      {"a tls 1.3 suite", tls13, {0x1303}, 0, 0, "TLSv1.3 TLS_CHACHA20_POLY1305_SHA256"},
      {"older suites keep tls 1.3's own", tls13, {0xC02C}, 0, 0, "TLSv1.3 TLS_"},
      {"older suites below tls 1.3",
       tls13,
       {0xC02B},
       0,
       kVersionTLS12,
       "TLSv1.2 ECDHE-ECDSA-AES128-GCM-SHA256"},
      {"both kinds over tls 1.3", tls13, {0xC02C, 0x1301}, 0, 0, "TLSv1.3 TLS_AES_128_GCM_SHA256"},
  };
  for (const auto& c : cases) {
    TlsSettings s = Trusting();
    s.cipher_suites = c.suites;
    s.min_version = c.min;
    s.max_version = c.max;
    auto conn = DialTls(c.server.Addr("127.0.0.1"), 1s, s);
    if (conn.ok()) {
      EXPECT_EQ(Get(**conn).rfind("HTTP/1.1 200 OK", 0), 0u) << c.name;
      // Read after Get, because the request handler records the suite; before it, the value would
      // be that of an earlier row on the same server.
      const std::string got = c.server.LastSuite();
      if (c.negotiated.empty()) {
        ADD_FAILURE() << c.name << ": connected with " << got;
      } else {
        EXPECT_EQ(got.rfind(c.negotiated, 0), 0u) << c.name << ": " << got;
      }
    } else {
      EXPECT_TRUE(c.negotiated.empty()) << c.name << ": " << conn.error().Text();
      // The prefix tells a failed negotiation from a refused connection or a certificate that did
      // not verify.
      EXPECT_EQ(conn.error().Text().rfind("tls: handshake failed: ", 0), 0u)
          << c.name << ": " << conn.error().Text();
    }
  }
}

// Works on a bare context without any connection, so the errors come from applying the settings
// and not from a peer.
TEST_F(TlsTest, SettingsTheLibraryCannotOfferAreErrors) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  TlsSettings rc4;
  rc4.cipher_suites = {0x0005};
  EXPECT_EQ(ApplyProtocolSettings(ctx, rc4).Text(), "tls: cipher suite 0x0005 is not supported");
  TlsSettings scsv;
  // 0x5600 is a signalling value and not a real cipher, yet it must be accepted beside one.
  scsv.cipher_suites = {0x5600, 0xC02F};
  EXPECT_FALSE(ApplyProtocolSettings(ctx, scsv));
  TlsSettings bogus;
  // One above TLS 1.3 (0x0304).
  bogus.max_version = 0x0305;
  EXPECT_EQ(ApplyProtocolSettings(ctx, bogus).Text(),
            "tls: protocol version 0x0305 is not supported");
  SSL_CTX_free(ctx);
}

TEST_F(TlsTest, HandshakeCountsAgainstTheConnectTimeOut) {
  // A plain TCP listener that nobody accepts from: the kernel still completes the connection from
  // its queue, so the client gets as far as the handshake and waits there for an answer.
  auto silent = Listen("127.0.0.1:0");
  ASSERT_TRUE(silent.ok());
  auto start = std::chrono::steady_clock::now();
  auto c = DialTls((*silent)->Addr(), 150ms, Trusting());
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().Is(ErrDeadlineExceeded)) << c.error().Text();
  // The lower bound leaves 10 ms for timer rounding; the upper one shows that the wait was cut by
  // the time-out.
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, 1s);
}

TEST_F(TlsTest, OwnListenerCarriesBothDirectionsAtOnceAndShutdownWakesReader) {
  auto listener = ListenTls("127.0.0.1:0", certs_->cert_file, certs_->key_file);
  ASSERT_TRUE(listener.ok()) << listener.error().Text();
  std::unique_ptr<Conn> server;
  std::thread acceptor([&] {
    auto s = (*listener)->Accept();
    // ASSERT returns from this lambda alone, so the test body checks `server` again after the
    // join.
    ASSERT_TRUE(s.ok()) << s.error().Text();
    server = std::move(s).value();
  });
  auto client = DialTls((*listener)->Addr(), 1s, Trusting());
  // Joined before any ASSERT can leave the test, since destroying a joinable thread ends the
  // process; the join also makes `server` visible to this thread.
  acceptor.join();
  ASSERT_TRUE(client.ok()) << client.error().Text();
  ASSERT_TRUE(server);

  // The server echoes; the client writes 1 MiB on one thread while reading on another.
  std::thread echo([&] {
    char buf[16384];
    for (;;) {
      auto r = server->Read(buf);
      if (!r.ok() || *r == 0) return;
      if (server->Write(std::string_view(buf, *r))) return;
    }
  });
  const std::string payload(1 << 20, 'x');
  // Writing needs its own thread: if nobody read the echo, the socket buffers could fill, the
  // echoing side would block in Write and stop reading, and this Write would block in turn.
  std::thread writer([&] { EXPECT_FALSE((*client)->Write(payload)); });
  size_t got = 0;
  char buf[16384];
  while (got < payload.size()) {
    auto r = (*client)->Read(buf);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    ASSERT_GT(*r, 0u);
    got += *r;
  }
  writer.join();

  std::thread shutter([&] {
    // Gives the main thread time to block in Read, so that Shutdown has a waiting reader to wake.
    std::this_thread::sleep_for(30ms);
    (*client)->Shutdown();
  });
  auto r = (*client)->Read(buf);
  shutter.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrClosed)) << r.error().Text();
  EXPECT_FALSE(server->Close());
  echo.join();
}

// What the peer sent is followed by the end of input only when it closed with the closing
// alert; a socket closed without it, at a record's end or inside a record, is a stream cut
// short, and the read that meets its end fails.
TEST_F(TlsTest, OnlyTheClosingAlertEndsTheStream) {
  enum class End { kAlert, kSocketAlone, kInsideARecord };
  for (End end : {End::kAlert, End::kSocketAlone, End::kInsideARecord}) {
    SCOPED_TRACE(static_cast<int>(end));
    auto listener = ListenTls("127.0.0.1:0", certs_->cert_file, certs_->key_file);
    ASSERT_TRUE(listener.ok()) << listener.error().Text();
    // Connection `s` is destroyed when the lambda ends. Without an explicit Close, that drops the
    // socket with no closing alert, which is what the two cut-off cases rely on.
    std::thread sender([&] {
      auto s = (*listener)->Accept();
      ASSERT_TRUE(s.ok()) << s.error().Text();
      EXPECT_FALSE((*s)->Write("the whole stream"));
      if (end == End::kAlert) {
        EXPECT_FALSE((*s)->Close());
      }
      if (end == End::kInsideARecord) {
        // Puts an unfinished record on the wire after the complete one, so the input stops in the
        // middle of a record.
        EXPECT_TRUE(SendPartOfATlsRecord(**s));
      }
    });
    auto client = DialTls((*listener)->Addr(), 1s, Trusting());
    // The sender can finish before anything is read, as its 16 bytes fit in the socket buffers.
    sender.join();
    ASSERT_TRUE(client.ok()) << client.error().Text();
    std::string got;
    char buf[64];
    // Declared outside the loop so that the outcome that ended it, zero bytes or an error, can be
    // examined below.
    Result<size_t> r = size_t{0};
    while ((r = (*client)->Read(buf)).ok() && *r > 0) got.append(buf, *r);
    EXPECT_EQ(got, "the whole stream");
    if (end == End::kAlert) {
      EXPECT_TRUE(r.ok()) << r.error().Text();
    } else {
      ASSERT_FALSE(r.ok());
      // The text before the cause names the failed operation and is not compared.
      EXPECT_TRUE(r.error().Text().ends_with(": tls: unexpected EOF")) << r.error().Text();
    }
  }
}

TEST_F(TlsTest, WritingToAPeerThatLeftFailsWithoutKillingTheProcess) {
  auto listener = ListenTls("127.0.0.1:0", certs_->cert_file, certs_->key_file);
  ASSERT_TRUE(listener.ok());
  std::thread acceptor([&] {
    auto s = (*listener)->Accept();
    ASSERT_TRUE(s.ok()) << s.error().Text();
    // Leaves without a word; the socket closes with the connection.
  });
  auto client = DialTls((*listener)->Addr(), 1s, Trusting());
  acceptor.join();
  ASSERT_TRUE(client.ok()) << client.error().Text();
  const std::string chunk(64 * 1024, 'x');
  Error err;
  // The first writes may succeed into the local socket buffer before the peer's reset is noticed,
  // hence up to 100 tries of 64 KiB, 6.25 MiB in all. A later write to such a socket raises
  // SIGPIPE by default, which would end the whole test program.
  for (int i = 0; i < 100 && !err; ++i) err = (*client)->Write(chunk);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("write tcp ", 0), 0u) << err.Text();
}

}  // namespace
}  // namespace rivezara::net
