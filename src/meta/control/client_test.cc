/*
 * Drives the control client against a loopback stub that plays the meta node. Most tests script
 * replies by method and path, make one or more client calls, then check both the result and the
 * requests the stub recorded, so headers, bodies, retries and redirects are seen as they
 * travelled. Tests of timing rely on the client's deadline, which also sets the longest wait
 * between attempts. Those that only inspect options, tokens or error values need no server. The
 * TLS tests share a fixture that makes certificates before it starts the stub.
 */
#include "meta/control/client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include "logger/logger.h"
#include "meta/control/client_testing.h"
#include "platform/fmt/fmt.h"
#include "platform/io/adapters.h"
#include "platform/net/testcert.h"

namespace rivezara::meta::control {
namespace {

using std::chrono::milliseconds;

// The text after the closing brace is deliberate input: decoding has to stop at the end of the
// first JSON value and still succeed.
const char kCluster[] =
    R"({"data":[{"id":4,"tcpAddr":"d:8088","httpAddr":"d:8086","status":"joined"}],)"
    R"("meta":[{"id":1,"addr":"m:8091"}]} trailing text is not read)";

// Token parts use the URL alphabet without padding, while EVP_DecodeBlock wants the standard
// alphabet in groups of four. It also counts padding as decoded zero bytes, so these must be taken
// off afterwards. A 64-byte signature arrives as 86 characters, is padded to 88, decodes to 66
// bytes and is cut by 2 back to 64.
std::string Unbase64URL(std::string s) {
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4 != 0) s += '=';
  // Decoding yields three bytes for four characters, so a buffer as long as the input is large
  // enough.
  std::string out(s.size(), '\0');
  int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  EXPECT_GE(n, 0);
  size_t pad = s.size() - s.find_last_not_of('=') - 1;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Checks the signature of a compact token and returns its claims.
nlohmann::json VerifyToken(const std::string& token, const std::string& secret) {
  // The first and last dots separate header, claims and signature. With one dot or none the two
  // positions are equal, which the next check reports.
  size_t a = token.find('.'), b = token.rfind('.');
  EXPECT_NE(a, b) << token;
  // The signature covers the encoded header and claims with the dot between them, exactly as sent.
  // Signing re-serialized JSON could give other bytes and another result.
  std::string signing = token.substr(0, b);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha512(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(signing.data()), signing.size(), mac, &len);
  EXPECT_EQ(len, 64u);
  EXPECT_EQ(Unbase64URL(token.substr(b + 1)), std::string(reinterpret_cast<char*>(mac), len));
  // Padding is left out of every part of a compact token, and a '=' would also not survive
  // unescaped in some places.
  EXPECT_EQ(token.find('='), std::string::npos);
  auto header = nlohmann::json::parse(Unbase64URL(token.substr(0, a)));
  EXPECT_EQ(header, nlohmann::json({{"typ", "JWT"}, {"alg", "HS512"}}));
  return nlohmann::json::parse(Unbase64URL(token.substr(a + 1, b - a - 1)));
}

int64_t UnixNow() { return time::Now().Unix(); }

TEST(ClientOptions, DefaultsAndTimeout) {
  MetaStub stub;
  auto plain = NewClient(stub.Addr());
  EXPECT_EQ(plain->Timeout(), DefaultTimeout);
  EXPECT_EQ(plain->BackoffCap(), DefaultBackoffCap);
  // The default deadline is not passed on as a response header time-out; zero stays until
  // WithTimeout is given, as the second client shows.
  EXPECT_EQ(plain->HTTPClient().response_header_timeout.count(), 0);
  EXPECT_FALSE(plain->HTTPClient().tls.has_value());

  // With its second argument false, WithTLS leaves the HTTP client without TLS settings. The
  // back-off cap is a third of the time-out in whole nanoseconds: 1,000,000,000 / 3 gives
  // 333,333,333.
  auto timed =
      NewClient(stub.Addr(), {WithTLS(std::nullopt, false, false), WithTimeout(time::Second)});
  EXPECT_EQ(timed->Timeout(), time::Second);
  EXPECT_EQ(timed->BackoffCap(), 333333333);
  EXPECT_EQ(timed->HTTPClient().response_header_timeout.count(), time::Second);
  EXPECT_FALSE(timed->HTTPClient().tls.has_value());
  EXPECT_TRUE(timed->Close().ok());
}

TEST(ClientOptions, TLSCopiesSettingsAndSkipsVerificationOnlyWhenAsked) {
  net::TlsSettings base;
  base.min_version = net::kVersionTLS12;
  auto verify = NewClient("h:1", {WithTLS(base, true, false)});
  ASSERT_TRUE(verify->TLS().has_value());
  EXPECT_EQ(verify->TLS()->min_version, net::kVersionTLS12);
  EXPECT_FALSE(verify->HTTPClient().tls->insecure_skip_verify);
  // Asking for TLS without base settings must still produce settings, or there would be nothing to
  // carry the skip flag.
  auto skip = NewClient("h:1", {WithTLS(std::nullopt, true, true)});
  EXPECT_TRUE(skip->HTTPClient().tls->insecure_skip_verify);
  EXPECT_TRUE(skip->UseTLS());
}

// Content-Type is sent even though a GET has no body, and Authorization is absent when no
// credentials were configured.
TEST(ClientRequests, GetCarriesFixedHeadersAndNoBody) {
  MetaStub stub;
  stub.On("GET", "/show-cluster", {Answer(200, kCluster)});
  auto c = PatientClientFor(stub);
  auto cluster = c->ShowCluster();
  ASSERT_TRUE(cluster.ok()) << cluster.error().Text();
  ASSERT_EQ(cluster->DataNodes.size(), 1u);
  EXPECT_EQ(cluster->DataNodes[0].ID, 4u);
  EXPECT_EQ(cluster->DataNodes[0].Status, "joined");
  EXPECT_EQ(cluster->MetaNodes[0].Addr, "m:8091");

  auto reqs = stub.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Line(), "GET /show-cluster");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
  EXPECT_EQ(reqs[0].Header("User-Agent"), "RivezaRA Cluster Client");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
  EXPECT_EQ(reqs[0].body, "");
}

TEST(ClientRequests, FormBodiesGoOutChunked) {
  MetaStub stub;
  stub.On("POST", "/remove-data", {Answer(204)});
  auto c = PatientClientFor(stub);
  ASSERT_TRUE(c->RemoveDataNode("h:8088", true).ok());
  auto reqs = stub.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Fields are in key order, the colon is escaped as %3A, and tcpAddr is sent although it is
  // empty.
  EXPECT_EQ(reqs[0].body, "addr=h%3A8088&force=true&tcpAddr=");
  EXPECT_EQ(reqs[0].Header("Transfer-Encoding"), "chunked");
  // A chunked body states its own end, so HTTP does not allow a Content-Length beside it.
  EXPECT_FALSE(reqs[0].HasHeader("Content-Length"));
  EXPECT_FALSE(reqs[0].HasHeader("Expect"));
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(ClientAuth, BasicHeader) {
  MetaStub stub;
  stub.On("GET", "/show-cluster", {Answer(200, "{}")});
  // A colon in the password is allowed, because Basic credentials are split at the first colon
  // only.
  auto c = PatientClientFor(stub, {UseAuth(BasicAuth, "ann", "p:w", "")});
  ASSERT_TRUE(c->ShowCluster().ok());
  EXPECT_EQ(stub.Requests()[0].Header("Authorization"), "Basic YW5uOnA6dw==");
}

TEST(ClientAuth, BearerTokenSignedForEveryRequest) {
  MetaStub stub;
  // The 500 makes the client try again, so one call produces two requests and the token of each
  // can be checked.
  stub.On("GET", "/show-cluster", {Answer(500), Answer(200, "{}")});
  auto c = PatientClientFor(stub, {UseAuth(BearerAuth, "ann", "", "s3cret")});
  ASSERT_TRUE(c->ShowCluster().ok());
  auto reqs = stub.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const StubRequest& r : reqs) {
    std::string auth = r.Header("Authorization");
    ASSERT_TRUE(auth.starts_with("Bearer ")) << auth;
    // The prefix "Bearer " is 7 characters long; what follows is the token itself.
    auto claims = VerifyToken(auth.substr(7), "s3cret");
    EXPECT_EQ(claims["username"], "ann");
    // A request's token expires 300 seconds after it is signed. The tolerance of 2 covers the
    // second changing between signing and this check.
    EXPECT_NEAR(claims["exp"].get<int64_t>(), UnixNow() + 300, 2);
  }
}

// Token refuses the wrong kind of authentication before it looks at anything else here: the Basic
// client has a secret and still fails. The duration passed in becomes the expiry, so an hour gives
// now plus 3600 seconds.
TEST(ClientAuth, TokenNeedsBearerAndASecret) {
  auto basic = NewClient("h:1", {UseAuth(BasicAuth, "ann", "pw", "s")});
  EXPECT_EQ(basic->Token(time::Minute).error().Text(),
            "tokens can only be created when using bearer authentication");

  auto bearer = NewClient("h:1", {UseAuth(BearerAuth, "ann", "", "k")});
  auto token = bearer->Token(time::Hour);
  ASSERT_TRUE(token.ok());
  auto claims = VerifyToken(*token, "k");
  EXPECT_NEAR(claims["exp"].get<int64_t>(), UnixNow() + 3600, 2);

  auto empty = NewClient("h:1", {UseAuth(BearerAuth, "ann", "", "")});
  EXPECT_EQ(empty->Token(time::Minute).error().Text(), "shared secret is empty");
}

// Signing fails before anything is sent, yet the failure counts as one to retry: the text is that
// of the deadline, not of a fatal error.
TEST(ClientAuth, EmptySecretSendsNothing) {
  MetaStub stub;
  auto c = ClientFor(stub, {UseAuth(BearerAuth, "ann", "", "")});
  EXPECT_EQ(c->ShowCluster().error().Text(),
            "operation timed out with error: shared secret is empty");
  EXPECT_TRUE(stub.Requests().empty());
}

// The cap is 400 ms / 3, about 133 ms. The first wait is 20 ms and the later ones sit at the cap,
// so a fifth attempt would fall near 420 ms, after the deadline. The stub is given one reply and
// has to repeat it for each attempt.
TEST(ClientRetry, WaitsGrowToTheCapAndEachFailureIsLogged) {
  MetaStub stub;
  stub.On("GET", "/show-cluster", {Answer(500, R"({"error":"busy"})")});
  io::StringWriter log;
  auto c = NewClient(stub.Addr(),
                     {WithTimeout(400 * time::Millisecond), WithErrorLogger(logger::New(log))});
  auto start = std::chrono::steady_clock::now();
  auto result = c->ShowCluster();
  auto took = std::chrono::steady_clock::now() - start;

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().Text(), "operation timed out with error: busy");
  const TimeoutError* t = result.error().As<TimeoutError>();
  ASSERT_NE(t, nullptr);
  // The time-out error holds the last attempt's error as its context, and the node's status is
  // still reachable through it.
  ASSERT_NE(t->Context.As<Error>(), nullptr);
  EXPECT_EQ(t->Context.As<Error>()->Code, 500);
  // The lower bound shows that the loop does not give up early; the upper one leaves 300 ms for a
  // slow machine.
  EXPECT_GE(took, milliseconds(400));
  EXPECT_LT(took, milliseconds(700));

  // Attempts at 0, 20, 153 and 287 ms on an idle machine; the waits never shrink.
  auto reqs = stub.Requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_LE(reqs.size(), 4u);
  for (size_t i = 1; i < reqs.size(); ++i) {
    // Only the shortest gap is checked, since load can lengthen a wait but must not shorten it.
    EXPECT_GE(reqs[i].at - reqs[i - 1].at, milliseconds(i == 1 ? 20 : 133));
  }
  const std::string& text = log.str();
  // One entry per failed attempt; the last may have been cut before it reached the node.
  auto entries = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  EXPECT_GE(entries, reqs.size());
  EXPECT_LE(entries, reqs.size() + 1);
  EXPECT_NE(text.find("lvl=info msg=\"Meta client error\" "), std::string::npos) << text;
  EXPECT_NE(text.find(" error=busy retrying_after=20.000ms\n"), std::string::npos) << text;
  EXPECT_NE(text.find("retrying_after=133.333ms"), std::string::npos) << text;
}

// However long a node's text, each log entry and the error quote its first 4 KiB.
TEST(ClientRetry, NodeTextsAreQuotedUpToTheBound) {
  // 16 times 4096 is 65536, the total that the cut marker below must report.
  const std::string huge(16 * MaxNodeTextBytes, 'x');
  const std::string cut = std::string(MaxNodeTextBytes, 'x') + "... [cut: 65536 bytes in all]";
  MetaStub stub;
  stub.On("GET", "/show-cluster", {Answer(500, R"({"error":")" + huge + R"("})")});
  stub.On("GET", "/", {Answer(500, huge)});
  stub.On("GET", "/show-shards", {Answer(200, R"([{"id":")" + huge + R"("}])")});
  // The bracket opens an IPv6 host and is never closed, so the location cannot be parsed, and the
  // resulting error quotes all of it.
  const std::string location = "http://[" + std::string(2 * MaxNodeTextBytes, 'l');
  stub.On("POST", "/kill-copy-shard", {RedirectTo(307, location)});
  struct Case {
    std::string name;
    std::function<errors::Error(Client&)> call;
    std::string error;
  } cases[] = {
      {"error member", [](Client& c) { return c.ShowCluster().error(); }, cut},
      {"snapshot body",
       [](Client& c) {
         std::string out;
         return c.GetSnapshot(out);
       },
       "error fetching snapshot: 500 - " + cut},
      // A decoding failure quotes the value it refuses.
      {"refused value",
       [](Client& c) {
         std::vector<Shard> shards;
         return c.ShowShards(shards);
       },
       NodeText(R"(json: field "id" needs a whole number written as a JSON string, got ")" + huge +
                "\"")},
      {"redirect", [](Client& c) { return c.KillCopyShard("a:1", "b:1", 1); },
       NodeText("failed to parse Location header " + fmt::Quote(location))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::StringWriter log;
    auto client = ClientFor(stub, {WithErrorLogger(logger::New(log))});
    errors::Error err = c.call(*client);
    // The bound applies to the node's text, not to the whole message: the time-out prefix, and for
    // the snapshot its status prefix, come on top of it.
    EXPECT_EQ(err.Text(), "operation timed out with error: " + c.error);
    const std::string& text = log.str();
    auto entries = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_GE(entries, 1u);
    // The 200 bytes per entry leave room for the cut marker, the prefixes and the logger's own
    // fields.
    EXPECT_LT(text.size(), entries * (MaxNodeTextBytes + 200));
    EXPECT_NE(text.find("bytes in all]\" retrying_after="), std::string::npos)
        << text.substr(0, 300);
  }
}

TEST(ClientRetry, RefusedConnectionIsRetriedUntilTheDeadline) {
  std::string addr;
  {
    MetaStub gone;
    addr = gone.Addr();
  }
  auto c = NewClient(addr, {WithTimeout(60 * time::Millisecond)});
  auto result = c->ShowCluster();
  ASSERT_FALSE(result.ok());
  // Only the beginning is compared, because the reason after it comes from the system's connection
  // failure.
  EXPECT_TRUE(result.error().Text().starts_with("operation timed out with error: Get \"http://" +
                                                addr + "/show-cluster\": "))
      << result.error().Text();
}

TEST(ClientRetry, AnswerThatNeverComesIsBoundedByTheDeadline) {
  MetaStub stub;
  // The reply is held back for 700 ms while the client's deadline is 250 ms. The 600 ms limit
  // below lies between them, so waiting for the answer would fail the test.
  stub.On("POST", "/ldap/v1/cache-warm", {StubReply{201, "", {}, milliseconds(700)}});
  auto c = ClientFor(stub);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(c->StartLDAPCacheWarm().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(600));
}

// The first attempt fails with "busy"; the second starts about 20 ms later and is still waiting
// when the deadline passes. The reported cause must be the node's answer, which says more than the
// interruption does.
TEST(ClientRetry, AttemptCutByTheDeadlineKeepsTheEarlierFailure) {
  MetaStub stub;
  stub.On("GET", "/show-cluster",
          {Answer(500, R"({"error":"busy"})"), StubReply{200, "{}", {}, milliseconds(700)}});
  EXPECT_EQ(ClientFor(stub)->ShowCluster().error().Text(), "operation timed out with error: busy");
}

// Six redirects mean seven requests in all. A seventh redirect would need an eighth request, so
// the client stops with a fatal error and does not start again, which is why both rounds record
// exactly seven.
TEST(ClientRedirects, PostFollowsSix307sAndFailsOnTheSeventh) {
  for (int redirects : {6, 7}) {
    SCOPED_TRACE(redirects);
    MetaStub stub;
    std::vector<StubReply> replies;
    for (int i = 0; i < 7; ++i) {
      std::string next = "/copy-shard-" + std::to_string(i + 1) + "?hop=" + std::to_string(i);
      stub.On("POST", i == 0 ? "/copy-shard" : "/copy-shard-" + std::to_string(i),
              {RedirectTo(307, "http://" + stub.Addr() + next)});
    }
    // For 6 this takes the place of the redirect scripted in the loop, so the seventh request
    // succeeds. For 7 it scripts a path that must never be requested.
    stub.On("POST", "/copy-shard-" + std::to_string(redirects), {Answer(204)});
    auto c = PatientClientFor(stub, {UseAuth(BasicAuth, "u", "p", "")});
    errors::Error err = c->CopyShard("a:8088", "b:8088", 12);

    auto reqs = stub.Requests();
    ASSERT_EQ(reqs.size(), 7u);
    // A 307 keeps the method and body, so each hop must repeat the full form and the credentials.
    for (const StubRequest& r : reqs) {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.body, "dest=b%3A8088&shard=12&src=a%3A8088");
      EXPECT_EQ(r.Header("Authorization"), "Basic dTpw");
    }
    EXPECT_EQ(reqs[6].target, "/copy-shard-6?hop=5");
    if (redirects == 6) {
      EXPECT_TRUE(err.ok()) << err.Text();
    } else {
      EXPECT_EQ(err.Text(), "operation exited with error: too many redirects");
    }
  }
}

// The limit counts requests, not redirects: nine redirects use ten requests and succeed, while a
// tenth redirect would need an eleventh. The failing round also stops at ten requests, so it is
// not retried.
TEST(ClientRedirects, GetFollowsUpToTenRequestsWithHeadersAndFreshTokens) {
  for (int redirects : {9, 10}) {
    SCOPED_TRACE(redirects);
    MetaStub stub;
    stub.On("GET", "/ldap/v1/cache-warm", {RedirectTo(302, "/r1")});
    for (int i = 1; i < redirects; ++i) {
      stub.On("GET", "/r" + std::to_string(i), {RedirectTo(302, "/r" + std::to_string(i + 1))});
    }
    stub.On("GET", "/r" + std::to_string(redirects), {Answer(200, R"({"status":"idle"})")});
    auto c = NewClient(stub.Addr(), {UseAuth(BearerAuth, "ann", "", "k")});
    auto result = c->LDAPCacheWarmStatus();
    auto reqs = stub.Requests();
    if (redirects == 9) {
      ASSERT_TRUE(result.ok()) << result.error().Text();
      EXPECT_EQ(*result, "idle");
      ASSERT_EQ(reqs.size(), 10u);
      for (const StubRequest& r : reqs) {
        EXPECT_EQ(r.Header("Content-Type"), "application/json");
        EXPECT_EQ(r.Header("User-Agent"), "RivezaRA Cluster Client");
        // The claims are not needed here; the expectations inside VerifyToken do the checking.
        VerifyToken(r.Header("Authorization").substr(7), "k");
      }
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().Text().find(": too many redirects"), std::string::npos)
          << result.error().Text();
      EXPECT_EQ(reqs.size(), 10u);
    }
  }
}

// A relative location replaces the last segment of the request's path, so "moved/here" seen from
// /copy-shard becomes /moved/here, and its query is kept.
TEST(ClientRedirects, RelativeLocationIsResolvedAgainstTheRequest) {
  MetaStub stub;
  stub.On("POST", "/copy-shard", {RedirectTo(307, "moved/here?x=1")});
  stub.On("POST", "/moved/here", {Answer(204)});
  auto c = PatientClientFor(stub);
  errors::Error err = c->CopyShard("a:8088", "b:8088", 12);
  EXPECT_TRUE(err.ok()) << err.Text();
  auto reqs = stub.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].target, "/moved/here?x=1");
  EXPECT_EQ(reqs[1].body, reqs[0].body);
}

TEST(ClientAnswers, SizeLimitSparesOnlyTheSnapshotAndTheRestoreAnswer) {
  MetaStub stub;
  // The body is exactly MaxAnswerBytes long, which ACL already refuses while the snapshot and the
  // restore answer must arrive whole.
  stub.Otherwise([](const StubRequest&) { return Answer(200, std::string(MaxAnswerBytes, 'x')); });
  // 64 MiB answers take seconds each in a sanitizer build on a busy machine.
  auto c = PatientClientFor(stub, {WithTimeout(60 * time::Second)});
  auto acl = c->ACL();
  ASSERT_FALSE(acl.ok());
  EXPECT_TRUE(acl.error().Is(http::ErrResponseTooLarge)) << acl.error().Text();
  EXPECT_NE(acl.error().Text().find("response too large: more than 67108864 bytes"),
            std::string::npos);

  std::string snapshot;
  // An error value is true when it holds a failure, so ASSERT_FALSE on a returned error asserts
  // success.
  ASSERT_FALSE(c->GetSnapshot(snapshot));
  EXPECT_EQ(snapshot.size(), MaxAnswerBytes);
  std::string restored;
  ASSERT_FALSE(c->RestoreMeta(RestoreMetaOptions(), restored));
  EXPECT_EQ(restored.size(), MaxAnswerBytes);
}

TEST(ClientAnswers, SnapshotAndRestoreRefusalsAreLimited) {
  MetaStub stub;
  const std::string big(MaxAnswerBytes, 'x');
  // The first reply is an oversized refusal and the second a success. The limit applies to the
  // refusal even though a successful snapshot is exempt, and the call recovers by retrying.
  stub.On("GET", "/", {Answer(500, big), Answer(200, "snap")});
  stub.On("POST", "/restore-meta", {Answer(500, big), Answer(200, "restored")});
  io::StringWriter log;
  auto c =
      PatientClientFor(stub, {WithTimeout(60 * time::Second), WithErrorLogger(logger::New(log))});
  std::string snapshot, restored;
  ASSERT_FALSE(c->GetSnapshot(snapshot));
  // Nothing of the refused answer may be left in the output before the retry fills it.
  EXPECT_EQ(snapshot, "snap");
  ASSERT_FALSE(c->RestoreMeta(RestoreMetaOptions(), restored));
  EXPECT_EQ(restored, "restored");
  const std::string& text = log.str();
  const std::string too_large = "response too large: more than 67108864 bytes";
  const size_t first = text.find(too_large);
  ASSERT_NE(first, std::string::npos) << text.substr(0, 1000);
  // Both calls write to the same log, so a second occurrence is expected for the restore.
  EXPECT_NE(text.find(too_large, first + 1), std::string::npos);
}

TEST(ClientAddresses, HostsThatAreNotHostPortAreRefused) {
  MetaStub stub;
  auto c = NewClient(stub.Addr(), {WithTimeout(30 * time::Millisecond)});
  // Each entry would change the meaning of a URL built from it, by adding a path, query, user or
  // fragment, or holds white space. The refusals are retried until the 30 ms deadline, but none
  // reaches the stub.
  for (const char* bad : {"h:1/x", "h:1?a", "u@h:1", "h :1", "h:1#f", "h\n:1"}) {
    EXPECT_EQ(c->DataNodeStatus(bad).error().Text(),
              "operation timed out with error: invalid address " + fmt::Quote(bad));
  }
  EXPECT_TRUE(stub.Requests().empty());
}

// Gives each test a TLS stub with a fresh certificate for localhost and clients that trust its
// issuer, so that the host name is the one thing left to fail verification.
class ClientTLS : public ::testing::Test {
 protected:
  void SetUp() override {
    auto certs = net::MakeTestCertificates("DNS:localhost");
    // A fatal failure in SetUp makes GoogleTest skip the test body, which can therefore use stub_
    // without a null check.
    ASSERT_TRUE(certs.ok()) << certs.error().Text();
    certs_ = std::make_unique<net::TestCertificates>(std::move(*certs));
    stub_ = std::make_unique<MetaStub>(certs_->cert_file, certs_->key_file);
  }
  std::unique_ptr<Client> Make(bool skip, time::Duration timeout = kShortTimeout) {
    net::TlsSettings s;
    s.root_ca_file = certs_->ca_file;
    return NewClient(stub_->Addr(), {WithTLS(s, true, skip), WithTimeout(timeout)});
  }
  // Declared before stub_ so that it is destroyed after it: the stub was started with this
  // object's certificate and key paths.
  std::unique_ptr<net::TestCertificates> certs_;
  std::unique_ptr<MetaStub> stub_;
};

TEST_F(ClientTLS, HostNameIsCheckedUnlessVerificationIsSkipped) {
  stub_->On("GET", "/show-cluster", {Answer(200, "{}")});
  // The certificate names localhost; the client dials 127.0.0.1.
  EXPECT_FALSE(Make(false)->ShowCluster().ok());
  // Verification fails during the handshake, before any HTTP request is sent.
  EXPECT_TRUE(stub_->Requests().empty());
  EXPECT_TRUE(Make(true, 5 * time::Second)->ShowCluster().ok());
}

TEST_F(ClientTLS, CertificateThatDoesNotVerifyIsNotRetried) {
  stub_->On("GET", "/show-cluster", {Answer(200, "{}")});
  auto start = std::chrono::steady_clock::now();
  auto got = Make(false, 5 * time::Second)->ShowCluster();
  ASSERT_FALSE(got.ok());
  // The deadline is 5 seconds, so ending within 2 shows that the loop was left early.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000));
  EXPECT_TRUE(got.error().Is(net::ErrCertificate)) << got.error().Text();
  // The text starts with the request itself, without the prefix of a fatal or time-out error.
  EXPECT_EQ(got.error().Text().rfind("Get \"https://", 0), 0u) << got.error().Text();
}

TEST_F(ClientTLS, RedirectToPlainHTTPIsRefused) {
  MetaStub plain;
  // The plain server answers anything, so a redirect that was followed would show up in its
  // requests.
  plain.Otherwise([](const StubRequest&) { return Answer(200, "{}"); });
  stub_->On("GET", "/ldap/v1/cache-warm", {RedirectTo(302, "http://" + plain.Addr() + "/")});
  stub_->On("POST", "/copy-shard", {RedirectTo(307, "http://" + plain.Addr() + "/")});
  // Verification is skipped so that the handshake succeeds and the redirect is reached at all.
  auto c = Make(true, 2 * time::Second);
  auto got = c->LDAPCacheWarmStatus();
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().Text().find("refusing redirect from https to"), std::string::npos)
      << got.error().Text();
  EXPECT_FALSE(c->CopyShard("a:1", "b:1", 1).ok());
  EXPECT_TRUE(plain.Requests().empty());
}

// A blank body or an object without the member gives an empty message, while text that is not
// JSON, an array or a non-string member is a decoding failure. Member names match in any case, and
// only the first object is read.
TEST(ErrorFromResponse, Bodies) {
  struct Case {
    const char* body;
    bool ok;
    const char* message;
  } cases[] = {
      {"", true, ""},
      {"  \n", true, ""},
      {R"({"error":"no such node"})", true, "no such node"},
      {R"({"ERROR":"folded"} {"error":"second"})", true, "folded"},
      {R"({"other":1})", true, ""},
      {"<html>oops</html>", false, ""},
      {R"(["error"])", false, ""},
      {R"({"error":5})", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto e = errorFromResponse(c.body, 418);
    ASSERT_EQ(e.ok(), c.ok) << (e.ok() ? "" : e.error().Text());
    if (!c.ok) continue;
    EXPECT_EQ(e->Message, c.message);
    EXPECT_EQ(e->Code, 418);
    errors::Error err = e->ToError();
    // Even with an empty message the value must count as a failure, or an error answer without
    // text would pass for success.
    EXPECT_FALSE(err.ok());
    EXPECT_EQ(err.Text(), c.message);
  }
}

TEST(ErrorTypes, FatalAndTimeoutTexts) {
  EXPECT_EQ(MakeFatal(ErrEmptyCluster).Text(), "operation exited with error: cluster is empty");
  EXPECT_TRUE(MakeFatal(ErrEmptyCluster).Is(ErrEmptyCluster));
  // A deadline that passes before any attempt has failed leaves no cause, and the text says so.
  EXPECT_EQ(MakeTimeout(errors::Error()).Text(), "operation timed out with error: <nil>");
  EXPECT_FALSE(IsFatal(MakeTimeout(ErrEmptyCluster)));
}

}  // namespace
}  // namespace rivezara::meta::control
