/*
 * Checks what reaches the wire when a connection is dialled, and which error comes back when it
 * cannot be made. The raw cases read the bytes on the accepting side, from a bare listener or from
 * a TestNode's raw hook. The session cases go through a pool, whose calls a TestNode answers by
 * echoing the frame, so a reply equal to the request proves the whole round trip.
 */
#include "rpc/dialer.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/io/copy.h"
#include "platform/net/tcp.h"
#include "platform/net/testcert.h"
#include "rpc/pool.h"
#include "rpc/test_node.h"

namespace rivezara::rpc {
namespace {

using namespace std::chrono_literals;

TEST(Dialer, RawConnectionStartsWithModeByteFive) {
  auto l = net::Listen("127.0.0.1:0");
  ASSERT_TRUE(l.ok());
  // Accept blocks until a client arrives, so it waits on its own thread while this one dials.
  auto accepted = std::async(std::launch::async, [&] { return (*l)->Accept(); });
  auto c = DialTimeout((*l)->Addr(), DefaultDialTimeout, nullptr);
  ASSERT_TRUE(c.ok()) << c.error().Text();
  ASSERT_FALSE((*c)->Write("after"));
  auto server = accepted.get();
  ASSERT_TRUE(server.ok());
  // Six bytes: the mode byte and the five of "after".
  std::string got(6, '\0');
  ASSERT_FALSE(io::ReadFull(**server, got));
  // The literal is split because a hex escape takes every hex digit that follows: joined up, the a
  // and f of "after" would become part of the escape.
  EXPECT_EQ(got,
            "\x05"
            "after");
}

TEST(Dialer, RefusedConnectIsGivenAsItIs) {
  auto l = net::Listen("127.0.0.1:0");
  ASSERT_TRUE(l.ok());
  // The address is copied out first, as the listener is gone after the reset.
  const std::string addr = (*l)->Addr();
  l->reset();  // nothing listens there now
  auto c = DialTimeout(addr, DefaultDialTimeout, nullptr);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().Text(), "dial tcp " + addr + ": connect: connection refused");
}

// A message whose encoding is its value, so an echoed reply can be compared with the request
// directly.
struct Bytes : tlv::Marshaler, tlv::Unmarshaler {
  std::string value;
  Result<std::string> MarshalBinary() const override { return value; }
  Error UnmarshalBinary(std::string_view data) override {
    value = data;
    return Error();
  }
};

// Mode bytes inside TLS, and the host name checked whenever verification is on.
TEST(Dialer, TlsCarriesTheModeBytesAndChecksTheHostName) {
  auto certs = net::MakeTestCertificates("DNS:node.test");  // not the address dialled
  ASSERT_TRUE(certs.ok()) << certs.error().Text();
  std::promise<std::string> raw;
  TestNode::Options o;
  o.cert_file = certs->cert_file;
  o.key_file = certs->key_file;
  o.handler = [](const tlv::Frame& f) { return std::optional<tlv::Frame>(f); };
  o.raw = [&](net::Conn& c) {
    std::string got(3, '\0');
    // ReadFull gives an error that is true on failure; the promise is then set to an empty string,
    // so the test fails instead of waiting for ever.
    raw.set_value(io::ReadFull(c, got) ? "" : got);
  };
  auto node = TestNode::Start(o);
  ASSERT_TRUE(node.ok()) << node.error().Text();
  const std::string addr = (*node)->Addr();

  net::TlsSettings trusted;
  trusted.root_ca_file = certs->ca_file;
  // The test's own root is trusted here, so what remains to refuse is the name: the certificate is
  // for node.test, not for the address dialled.
  auto refused = DialTimeout(addr, DefaultDialTimeout, &trusted);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().Text().find("tls: "), std::string::npos) << refused.error().Text();

  net::TlsSettings skip;
  skip.insecure_skip_verify = true;
  auto c = DialTimeout(addr, DefaultDialTimeout, &skip);
  ASSERT_TRUE(c.ok()) << c.error().Text();
  ASSERT_FALSE((*c)->Write("raw"));
  EXPECT_EQ(raw.get_future().get(), "raw");  // the node saw mode 5, then the bytes

  Bytes request, reply;
  request.value = "ping";
  // The same trusted root through the pool: the handshake error arrives with the pool's prefix in
  // front.
  auto verifying = NewPool({WithTLS(&trusted, true, false)});
  Error err = verifying->Call(addr, 19, request, reply);
  EXPECT_NE(err.Text().find("rpc error: failed to get conn: tls: "), std::string::npos)
      << err.Text();
  auto skipping = NewPool({WithTLS(nullptr, true, true)});
  ASSERT_FALSE(skipping->Call(addr, 19, request, reply));
  EXPECT_EQ(reply.value, "ping");
  EXPECT_EQ((*node)->Sessions(), 1);  // only the session that got past the handshake
}

TEST(Dialer, DisabledTlsOptionLeavesConnectionsPlain) {
  TestNode::Options o;
  o.handler = [](const tlv::Frame& f) { return std::optional<tlv::Frame>(f); };
  auto node = TestNode::Start(o);
  ASSERT_TRUE(node.ok());
  net::TlsSettings tls;
  // Settings are given but the first flag is false, and the node has no certificate, so the call
  // succeeds only over a plain connection.
  auto pool = NewPool({WithTLS(&tls, false, false)});
  Bytes request, reply;
  request.value = "plain";
  ASSERT_FALSE(pool->Call((*node)->Addr(), 19, request, reply));
  EXPECT_EQ(reply.value, "plain");
}

}  // namespace
}  // namespace rivezara::rpc
