/*
 * Runs the HTTP client against servers on the loopback interface and checks both ends: the
 * response or error that Do returns and, where it matters, the requests that arrived. A Recorder's
 * handler stores a request under a lock and answers by its path; the test then compares a copy of
 * that list. Tests that need slow, endless or missing answers set up a bare httplib server or a
 * SilentServer instead. The httplib servers run on their own threads, are waited for until they
 * run, and are stopped before the thread is joined. The HTTPS tests share one set of certificates,
 * made before the first of them runs.
 */
#include "platform/http/client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/net/tcp.h"
#include "platform/net/testcert.h"

namespace rivezara::http {
namespace {

using namespace std::chrono_literals;

// One request as the server received it, copied out of the httplib object so that it outlives the
// handler.
struct Seen {
  std::string method, target, body;
  httplib::Headers headers;
  // Answers "(none)" for a missing field, so that a field sent with an empty value can be told
  // from one not sent.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "(none)" : it->second;
  }
};

// A loopback server that records every request. "/hop?n=N&code=C" answers C with a
// Location of "/hop?n=N-1&code=C" while N > 0; everything else answers 200 "done".
template <class Server>
class Recorder {
 public:
  // Forwards its arguments to the server's constructor: none for plain HTTP, certificate and key
  // paths or a context callback for TLS.
  template <class... Args>
  explicit Recorder(Args&&... args) : server_(std::forward<Args>(args)...) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      {
        // httplib runs handlers on worker threads while the test thread may call Requests, so both
        // take the lock.
        std::lock_guard lock(mu_);
        seen_.push_back({req.method, req.target, req.body, req.headers});
      }
      // A "/hop" request must carry a numeric n, since std::stoi throws on an empty text. At n=0
      // the chain ends in the 200 below.
      if (req.path == "/hop" && std::stoi(req.get_param_value("n")) > 0) {
        int n = std::stoi(req.get_param_value("n"));
        std::string code = req.get_param_value("code");
        res.status = std::stoi(code);
        // With "noloc" set the answer keeps its status but names no target, which makes a redirect
        // that cannot be followed.
        if (req.get_param_value("noloc").empty()) {
          res.set_header("Location", "/hop?n=" + std::to_string(n - 1) + "&code=" + code);
        }
        return;
      }
      res.status = 200;
      res.set_header("X-Answer", "yes");
      res.set_content("done", "text/plain");
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Delete(".*", handler);
    // Binding comes before the thread starts, so port_ is set by the time a test asks for a URL.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server stops, hence the thread. The loop after it holds
    // the constructor back until the server runs, so that stop() has a running server to end.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop() makes the listening call return; without it the join would wait forever, and without
  // the join destroying the thread would end the program.
  ~Recorder() {
    server_.stop();
    thread_.join();
  }
  // The caller picks the host, so one server can be reached by a name its certificate lacks as
  // well as by its address.
  std::string Url(const std::string& scheme, const std::string& host,
                  const std::string& path) const {
    return scheme + "://" + host + ":" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, which stays unchanged when further requests come in.
  std::vector<Seen> Requests() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Seen> seen_;
};

// A body reader that hands out its text in small chunks.
class ChunkReader : public io::Reader {
 public:
  explicit ChunkReader(std::string text) : text_(std::move(text)) {}
  Result<size_t> Read(std::span<char> buf) override {
    // Gives at most 3 bytes a call: "payload" comes as 3, 3 and 1 bytes, and then 0 for the end. A
    // sender that took a short read for the end would lose the rest.
    size_t n = std::min({buf.size(), text_.size() - pos_, size_t{3}});
    std::copy_n(text_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// GoogleTest builds a new fixture for each test, so the server's list of requests starts empty
// every time.
class HttpClientTest : public ::testing::Test {
 protected:
  Recorder<httplib::Server> server_;
  std::string Url(const std::string& path) { return server_.Url("http", "127.0.0.1", path); }
};

TEST_F(HttpClientTest, SendsExactlyTheHeadersAndBodiesAskedFor) {
  Client client;
  Request get;
  get.url = Url("/status?x=1");
  get.header.Set("Accept", "application/json");
  get.header.Set("Authorization", "Basic dTpw");
  auto r = client.Do(get);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->status_code, 200);
  EXPECT_EQ(r->status, "200 OK");
  // The server sends "X-Answer"; the lookup in lower case checks that the response header ignores
  // case.
  EXPECT_EQ(r->header.Get("x-answer"), "yes");
  EXPECT_EQ(r->body, "done");

  Request sized;
  sized.method = "POST";
  sized.url = Url("/sized");
  sized.body = "a=1&b=2";
  sized.header.Set("Content-Type", "application/x-www-form-urlencoded");
  ASSERT_TRUE(client.Do(sized).ok());

  Request chunked;
  chunked.method = "POST";
  chunked.url = Url("/chunked");
  // A stream tells no length in advance, so this body has to go out with chunked encoding.
  // ChunkReader needs 3334 reads for the 10000 bytes.
  chunked.body_stream = std::make_shared<ChunkReader>(std::string(10000, 'z'));
  ASSERT_TRUE(client.Do(chunked).ok());

  // A POST with neither body nor body_stream; the checks below want an explicit length of 0 and no
  // content type made up for it.
  Request empty;
  empty.method = "POST";
  empty.url = Url("/leave");
  ASSERT_TRUE(client.Do(empty).ok());

  Request del;
  del.method = "DELETE";
  del.url = Url("/acl/7");
  ASSERT_TRUE(client.Do(del).ok());

  auto seen = server_.Requests();
  // Stops the test on a wrong count, because the checks below index the list. Do returns after its
  // answer, so the order is that of the calls.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/status?x=1");
  EXPECT_EQ(seen[0].Header("Accept"), "application/json");
  EXPECT_EQ(seen[0].Header("Authorization"), "Basic dTpw");
  EXPECT_EQ(seen[0].Header("Content-Type"), "(none)");

  EXPECT_EQ(seen[1].body, "a=1&b=2");
  EXPECT_EQ(seen[1].Header("Content-Length"), "7");
  EXPECT_EQ(seen[1].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[1].Header("Accept"), "(none)");

  EXPECT_EQ(seen[2].body, std::string(10000, 'z'));
  EXPECT_EQ(seen[2].Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(seen[2].Header("Content-Length"), "(none)");

  EXPECT_EQ(seen[3].Header("Content-Length"), "0");
  EXPECT_EQ(seen[3].Header("Content-Type"), "(none)");
  EXPECT_EQ(seen[4].method, "DELETE");
  EXPECT_EQ(seen[4].Header("Content-Type"), "(none)");
  // Fields the caller did not ask for must not appear on any of the five requests, whatever their
  // method or body.
  for (const auto& s : seen) {
    EXPECT_EQ(s.Header("Expect"), "(none)") << s.target;
    EXPECT_EQ(s.Header("Proxy-Connection"), "(none)") << s.target;
  }
}

TEST_F(HttpClientTest, FollowsRedirectsByTheirKindAndBody) {
  struct Case {
    const char* name;
    std::string method, code;
    int body;  // 0 none, 1 with its length, 2 streamed
    int want_status;
    std::vector<std::string> want_methods;  // of every request sent
    std::string want_last_body;
  } cases[] = {
      {"get 302", "GET", "302", 0, 200, {"GET", "GET", "GET"}, ""},
      {"get 307", "GET", "307", 0, 200, {"GET", "GET", "GET"}, ""},
      {"post 308 without body", "POST", "308", 0, 200, {"POST", "POST", "POST"}, ""},
      {"post 301 with body", "POST", "301", 1, 200, {"POST", "GET", "GET"}, ""},
      {"post 303 streamed", "POST", "303", 2, 200, {"POST", "GET", "GET"}, ""},
      {"post 307 with length", "POST", "307", 1, 200, {"POST", "POST", "POST"}, "payload"},
      {"post 307 streamed", "POST", "307", 2, 307, {"POST"}, "payload"},
  };
  // Each case gets its own server, so seen holds the requests of one redirect chain alone.
  for (const auto& c : cases) {
    Recorder<httplib::Server> server;
    Request r;
    r.method = c.method;
    // Starting at n=2 gives two redirects and a final 200, so a chain followed to its end makes
    // three requests: n=2, n=1 and n=0.
    r.url = server.Url("http", "127.0.0.1", "/hop?n=2&code=" + c.code);
    if (c.body == 1) r.body = "payload";
    if (c.body == 2) r.body_stream = std::make_shared<ChunkReader>("payload");
    std::vector<size_t> via_sizes;
    Client client;
    // The callback runs before a redirect is followed: via holds the requests sent so far, and
    // changes to next go out with it. Two hops thus give sizes 1 and 2.
    client.check_redirect = [&](Request& next, const std::vector<Request>& via) {
      via_sizes.push_back(via.size());
      next.header.Set("Authorization", "Bearer t" + std::to_string(via.size()));
      // An empty Error lets the redirect go ahead.
      return Error();
    };
    auto resp = client.Do(r);
    ASSERT_TRUE(resp.ok()) << c.name << ": " << resp.error().Text();
    EXPECT_EQ(resp->status_code, c.want_status) << c.name;
    auto seen = server.Requests();
    std::vector<std::string> methods;
    for (const auto& s : seen) methods.push_back(s.method);
    EXPECT_EQ(methods, c.want_methods) << c.name;
    // A 307 must repeat the body. The text can be sent again, but a stream already read cannot, so
    // that case ends with one request and the 307 itself as the answer.
    EXPECT_EQ(seen.back().body, c.want_last_body) << c.name;
    // Leaves out the streamed 307, where no redirect is followed.
    if (seen.size() == 3) {
      EXPECT_EQ(via_sizes, (std::vector<size_t>{1, 2})) << c.name;
      EXPECT_EQ(seen[0].Header("Authorization"), "(none)");
      EXPECT_EQ(seen[2].Header("Authorization"), "Bearer t2");
    }
  }
}

TEST_F(HttpClientTest, RedirectLimitsAndAnswersWithoutLocation) {
  Request r;
  // A chain of 20 redirects is longer than the default limit. The requests for n=20 down to n=11
  // make ten; the next redirect is refused, so the error names n=11, the last URL asked for.
  r.url = Url("/hop?n=20&code=302");
  auto resp = Client().Do(r);
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().Text(),
            "Get \"" + Url("/hop?n=11&code=302") + "\": stopped after 10 redirects");

  Client limited;
  const Error too_many = Error::New("too many redirects");
  limited.check_redirect = [&](Request&, const std::vector<Request>& via) {
    // Refuses once three requests were sent: n=20, 19 and 18 go out, n=17 does not, and the error
    // below names n=18.
    return via.size() >= 3 ? too_many : Error();
  };
  // The method is given in lower case, and the error text is expected to start with "Post".
  r.method = "post";
  resp = limited.Do(r);
  ASSERT_FALSE(resp.ok());
  // The callback's error must still be recognised by Is after the method and URL are put in front
  // of its text.
  EXPECT_TRUE(resp.error().Is(too_many));
  EXPECT_EQ(resp.error().Text(), "Post \"" + Url("/hop?n=18&code=302") + "\": too many redirects");

  r.method = "GET";
  // A 307 without a Location is handed to the caller as an ordinary response, not as an error.
  r.url = Url("/hop?n=1&code=307&noloc=1");
  resp = Client().Do(r);
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status_code, 307);
}

// A server that accepts and reads but answers only when told.
class SilentServer {
 public:
  // Port 0 lets the system choose a free port, which Url reads back from the listener. Listening
  // starts here, so a client can connect before the thread reaches Accept.
  SilentServer() : listener_(std::move(net::Listen("127.0.0.1:0")).value()) {
    thread_ = std::thread([this] {
      // Takes a single connection. A failed Accept, as when the listener is closed with no client,
      // ends the thread.
      auto c = listener_->Accept();
      if (!c.ok()) return;
      conn_ = std::move(c).value();
      char buf[4096];
      // Takes in and drops whatever the client sends, so that the client's wait is for the answer
      // and not for room to send.
      while (conn_->Read(buf).ok()) {
      }
    });
  }
  // The thread must have left both Accept and Read before the join can return, so the listener is
  // closed and the connection shut down first.
  ~SilentServer() {
    listener_->Close();
    if (conn_) conn_->Shutdown();
    thread_.join();
  }
  std::string Url() const { return "http://" + listener_->Addr() + "/"; }

 private:
  std::unique_ptr<net::Listener> listener_;
  std::unique_ptr<net::Conn> conn_;
  std::thread thread_;
};

TEST_F(HttpClientTest, ResponseHeaderTimeOutAndDeadline) {
  {
    SilentServer silent;
    Client client;
    client.response_header_timeout = 150ms;
    Request r;
    r.url = silent.Url();
    auto start = std::chrono::steady_clock::now();
    auto resp = client.Do(r);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(resp.ok());
    EXPECT_TRUE(resp.error().Is(ErrHeaderTimeout)) << resp.error().Text();
    EXPECT_EQ(resp.error().Text(), "Get \"" + r.url + "\": timeout awaiting response headers");
    // The lower bound shows that the client really waited, with 10 ms of slack for timers; the
    // upper one shows that the set time ended the wait and not some longer limit.
    EXPECT_GE(took, 140ms);
    EXPECT_LT(took, 1s);
  }
  {
    SilentServer silent;
    Request r;
    r.method = "POST";
    r.url = silent.Url();
    r.body_stream = std::make_shared<ChunkReader>("x");
    // A deadline is a point in time, unlike the header timeout, which is a duration. That timeout
    // is left at its default here, so the error has to be ErrDeadline.
    r.deadline = std::chrono::steady_clock::now() + 100ms;
    auto resp = Client().Do(r);
    ASSERT_FALSE(resp.ok());
    EXPECT_TRUE(resp.error().Is(ErrDeadline)) << resp.error().Text();
  }
}

TEST_F(HttpClientTest, HeaderTimeOutDoesNotCutASlowBody) {
  httplib::Server slow;
  slow.Get("/", [](const httplib::Request&, httplib::Response& res) {
    // httplib calls the provider again until done() is called, with offset the count of bytes
    // already written. The first call sends "abc" at once; the second, at offset 3, sleeps 300 ms,
    // sends "abc" again and finishes. The headers thus beat the 100 ms timeout while the whole
    // answer takes three times as long.
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset > 0) std::this_thread::sleep_for(300ms);
      sink.write("abc", 3);
      if (offset > 0) sink.done();
      return true;
    });
  });
  int port = slow.bind_to_any_port("127.0.0.1");
  std::thread t([&] { slow.listen_after_bind(); });
  while (!slow.is_running()) std::this_thread::sleep_for(1ms);
  Client client;
  client.response_header_timeout = 100ms;
  Request r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto resp = client.Do(r);
  // The server is stopped and joined before the assertion, because ASSERT_TRUE returns from the
  // test on failure and a thread still joinable would then end the program.
  slow.stop();
  t.join();
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  EXPECT_EQ(resp->body, "abcabc");
}

TEST_F(HttpClientTest, AnswersPastTheSizeLimitAreAbandoned) {
  httplib::Server endless;
  endless.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      static const std::string chunk(64 * 1024, 'x');
      // done() is never called, so the body has no end; write returns false once the client has
      // hung up, and that stops the provider.
      return sink.write(chunk.data(), chunk.size());
    });
  });
  int port = endless.bind_to_any_port("127.0.0.1");
  std::thread t([&] { endless.listen_after_bind(); });
  while (!endless.is_running()) std::this_thread::sleep_for(1ms);
  Request r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  // 1 << 20 is 1048576 bytes, or sixteen chunks of 64 KiB. As the header counts too, the sixteenth
  // chunk already passes the limit.
  r.max_response_bytes = 1 << 20;
  auto resp = Client().Do(r);
  endless.stop();
  t.join();
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().Is(ErrResponseTooLarge));
  EXPECT_EQ(resp.error().Text(),
            "Get \"" + r.url + "\": response too large: more than 1048576 bytes");

  // The limit counts the header too; a small answer within it arrives whole.
  r.url = Url("/");
  // The body "done" has 4 bytes and would fit. The status line alone takes 17 with its line end,
  // so the header is what passes 20.
  r.max_response_bytes = 20;
  EXPECT_TRUE(Client().Do(r).error().Is(ErrResponseTooLarge));
  r.max_response_bytes = 1000;
  resp = Client().Do(r);
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  EXPECT_EQ(resp->body, "done");
}

// Bytes that differ from place to place, so that a piece lost or repeated shows.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The letters repeat every 23 bytes, which does not divide the piece size: 1048576 leaves 6
  // over, so a piece put one place off shows letters shifted by 6.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

constexpr size_t kPiece = 1 << 20;

// However a bounded answer is cut, it arrives whole, held in one block no larger than its
// bound: a body grown by doubling from its first piece would pass the bound, and so would
// one whose block, already over half the bound, were doubled once more to make room.
TEST_F(HttpClientTest, BoundedAnswerArrivesWholeInNoMoreThanItsBound) {
  httplib::Server pieces;
  pieces.Get("/", [](const httplib::Request& req, httplib::Response& res) {
    const size_t first = std::stoul(req.get_param_value("first"));
    // The provider runs after this handler has returned, so it shares ownership of the text
    // through the pointer it copies.
    auto body = std::make_shared<std::string>(Pattern(std::stoul(req.get_param_value("size"))));
    res.set_chunked_content_provider("text/plain", [=](size_t sent, httplib::DataSink& sink) {
      if (sent == body->size()) {
        sink.done();
        return true;
      }
      // The first piece has the size the case asks for, which must not exceed the whole; the rest
      // follow in steps of up to 1 MiB. For 16384 and 1310720 the pieces are 16384, 1048576 and
      // 245760 bytes.
      const size_t n = sent == 0 ? first : std::min(kPiece, body->size() - sent);
      return sink.write(body->data() + sent, n);
    });
  });
  const int port = pieces.bind_to_any_port("127.0.0.1");
  std::thread t([&] { pieces.listen_after_bind(); });
  while (!pieces.is_running()) std::this_thread::sleep_for(1ms);
  struct Case {
    size_t first;
    size_t size;
  };
  // In the first case the bound is 3145757 + 4096 = 3149853 bytes. Doubling from 29 reaches
  // 1900544, which is too small for the body, and then 3801088, which is past the bound.
  const Case cases[] = {
      {29, 29 + 3 * kPiece},
      {1000, 1000 + 3 * kPiece},
      {5000, 5000 + 3 * kPiece},
      {16384, 16384 + 3 * kPiece},
      {kPiece, 4 * kPiece},
      // Past 1 MiB the body holds a block of 1 to 2 MiB, over half of this bound.
      {29, kPiece + kPiece / 2},
      {16384, kPiece + kPiece / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then up to " + std::to_string(c.size));
    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/?first=" + std::to_string(c.first) +
            "&size=" + std::to_string(c.size);
    r.max_response_bytes = c.size + 4096;  // the header takes less than 4 KiB
    auto resp = Client().Do(r);
    ASSERT_TRUE(resp.ok()) << resp.error().Text();
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(resp->body == Pattern(c.size));
    // Looks at the capacity and not the size, since the bound is meant for the memory held.
    EXPECT_LE(resp->body.capacity(), r.max_response_bytes);
  }
  pieces.stop();
  t.join();
}

// Each answer is judged on its own final status: only the exempt one passes the limit.
TEST_F(HttpClientTest, ExemptStatusHasNoSizeLimit) {
  // A path "/hop" with n=1, code=500 and noloc=1 makes the server answer 500 itself, so the
  // exemption is tried on an error status too.
  struct Case {
    std::string path;
    int unlimited_status;
    bool too_large;
  } cases[] = {
      {"/", 200, false},
      {"/", 500, true},
      {"/hop?n=1&code=500&noloc=1", 500, false},
      {"/hop?n=1&code=500&noloc=1", 200, true},
      // The redirect's own answer is bounded although the answer it leads to is not.
      {"/hop?n=1&code=302", 200, true},
  };
  for (const Case& c : cases) {
    Request r;
    r.url = Url(c.path);
    // Less than the header alone, so an answer that is not exempt has to fail.
    r.max_response_bytes = 20;
    r.unlimited_status = c.unlimited_status;
    auto resp = Client().Do(r);
    EXPECT_EQ(!resp.ok() && resp.error().Is(ErrResponseTooLarge), c.too_large)
        << c.path << " " << c.unlimited_status << ": "
        << (resp.ok() ? resp->status : resp.error().Text());
  }
}

TEST_F(HttpClientTest, ProxyVariablesAreIgnored) {
  // Names a port where no proxy is expected, so a client that obeyed the variable would fail to
  // connect. Both spellings are set.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  Request r;
  r.url = Url("/direct");
  auto resp = Client().Do(r);
  // Cleared before the assertion, which may leave the test early, so that later tests do not
  // inherit the proxy.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  ASSERT_TRUE(resp.ok()) << resp.error().Text();
  EXPECT_EQ(server_.Requests().at(0).target, "/direct");
}

TEST_F(HttpClientTest, FailuresNameTheRequestButNoSecret) {
  std::string addr;
  {
    // The listener lives until the end of this block. It yields an address that was free a moment
    // ago and now refuses connections.
    auto l = net::Listen("127.0.0.1:0");
    addr = (*l)->Addr();
  }
  Request r;
  r.url = "http://admin:s3cret@" + addr + "/x";
  r.header.Set("Authorization", "Bearer top-secret-token");
  auto resp = Client().Do(r);
  ASSERT_FALSE(resp.ok());
  const std::string& text = resp.error().Text();
  // The user name stays readable while the password becomes "xxxxx"; the address shows up again in
  // the reason for the failure.
  EXPECT_EQ(text, "Get \"http://admin:xxxxx@" + addr + "/x\": dial tcp " + addr +
                      ": connect: connection refused");
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.find("top-secret"), std::string::npos) << text;

  r.url = "file:///etc/passwd";
  EXPECT_FALSE(Client().Do(r).ok());

  // A value cannot smuggle in header lines of its own.
  r.url = "http://" + addr + "/x";
  // This address refuses connections, yet the error expected is about the field: the value is
  // rejected before dialling, and the text names the field without quoting its value.
  r.header.Set("X-Name", "a\r\nX-Injected: 1");
  resp = Client().Do(r);
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().Text(), "Get \"http://" + addr + "/x\": invalid header field \"X-Name\"");
}

class HttpsClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto c = net::MakeTestCertificates("DNS:server.test,IP:127.0.0.1");
    ASSERT_TRUE(c.ok()) << c.error().Text();
    certs_ = new net::TestCertificates(std::move(c).value());
  }
  // Frees what SetUpTestSuite allocated; if that failed the pointer is still null, and deleting
  // null does nothing.
  static void TearDownTestSuite() { delete certs_; }
  static net::TestCertificates* certs_;
};
net::TestCertificates* HttpsClientTest::certs_ = nullptr;

TEST_F(HttpsClientTest, VerifiesTheServerUnlessSkipped) {
  Recorder<httplib::SSLServer> server(certs_->cert_file.c_str(), certs_->key_file.c_str());
  net::TlsSettings trusting;
  trusting.root_ca_file = certs_->ca_file;
  net::TlsSettings skipping;
  skipping.insecure_skip_verify = true;
  net::TlsSettings old_suite = trusting;
  // Cipher lists for TLS 1.2 name the key type, while TLS 1.3 suites do not. The cap makes the
  // suite decide whether the handshake can work.
  old_suite.max_version = net::kVersionTLS12;
  old_suite.cipher_suites = {0xC02B};  // the server's key is EC: this suite fits it
  net::TlsSettings wrong_suite = old_suite;
  wrong_suite.cipher_suites = {0xC02F};  // needs an RSA key

  struct Case {
    const char* name;
    std::string host;
    std::optional<net::TlsSettings> tls;
    bool ok;
    // Tells a rejected certificate from other failures: a suite the key cannot serve must fail
    // without being reported as ErrCertificate.
    bool bad_certificate = false;
  } cases[] = {
      {"trusted address", "127.0.0.1", trusting, true},
      {"wrong host name", "localhost", trusting, false, true},
      {"wrong host name, skipped", "localhost", skipping, true},
      {"system roots only", "127.0.0.1", std::nullopt, false, true},
      {"a suite the key fits", "127.0.0.1", old_suite, true},
      {"a suite the key cannot do", "127.0.0.1", wrong_suite, false},
  };
  for (const auto& c : cases) {
    Client client;
    client.tls = c.tls;
    Request r;
    r.url = server.Url("https", c.host, "/");
    auto resp = client.Do(r);
    EXPECT_EQ(resp.ok(), c.ok) << c.name << ": " << resp.error().Text();
    if (resp.ok()) {
      EXPECT_EQ(resp->body, "done");
    } else {
      EXPECT_EQ(resp.error().Is(net::ErrCertificate), c.bad_certificate) << c.name;
    }
  }
}

// The control client's cipher list against a server of TLS 1.2 alone and one that also
// speaks TLS 1.3: a list of TLS 1.3 suites allows no older suite.
TEST_F(HttpsClientTest, CipherListOfTls13SuitesAllowsNoOlderSuite) {
  // Loads the chain and the key into a context, as the two-path constructor would. The callback
  // form is needed to cap the protocol version as well.
  auto key_and_chain = [](SSL_CTX& ctx) {
    return SSL_CTX_use_certificate_chain_file(&ctx, certs_->cert_file.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&ctx, certs_->key_file.c_str(), SSL_FILETYPE_PEM) == 1;
  };
  Recorder<httplib::SSLServer> tls12([&](SSL_CTX& ctx) {
    return key_and_chain(ctx) && SSL_CTX_set_max_proto_version(&ctx, TLS1_2_VERSION) == 1;
  });
  Recorder<httplib::SSLServer> tls13(certs_->cert_file.c_str(), certs_->key_file.c_str());
  net::TlsSettings trusting;
  trusting.root_ca_file = certs_->ca_file;
  net::TlsSettings chacha = trusting;
  chacha.cipher_suites = {0x1303};
  // The list holds a TLS 1.3 suite alone and the version stops at 1.2, so the client has nothing
  // to offer and fails on its own side, with no alert from the server.
  net::TlsSettings chacha_at_most_12 = chacha;
  chacha_at_most_12.max_version = net::kVersionTLS12;
  net::TlsSettings older = trusting;
  older.cipher_suites = {0xC02B};

  struct Case {
    const char* name;
    Recorder<httplib::SSLServer>& server;
    net::TlsSettings tls;
    const char* failure;  // the library's reason; none: the request succeeds
  } cases[] = {
      {"tls 1.3 suite, tls 1.2 server", tls12, chacha, "alert handshake failure"},
      {"tls 1.3 suite, at most tls 1.2", tls12, chacha_at_most_12, "no ciphers available"},
      {"tls 1.3 suite, tls 1.3 server", tls13, chacha, nullptr},
      {"older suite, tls 1.2 server", tls12, older, nullptr},
      {"older suite, tls 1.3 server", tls13, older, nullptr},
  };
  for (const auto& c : cases) {
    Client client;
    client.tls = c.tls;
    Request r;
    r.url = c.server.Url("https", "127.0.0.1", "/");
    auto resp = client.Do(r);
    if (resp.ok()) {
      EXPECT_EQ(c.failure, nullptr) << c.name << ": connected";
      EXPECT_EQ(resp->body, "done");
    } else {
      const std::string text = resp.error().Text();
      EXPECT_NE(c.failure, nullptr) << c.name << ": " << text;
      EXPECT_NE(text.find(c.failure ? c.failure : "(success)"), std::string::npos)
          << c.name << ": " << text;
    }
  }
}

// Sets an environment variable, or unsets it for none, until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied, because setenv may invalidate the pointer getenv returned. An empty
    // old_ means the variable was not set.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Keeps the pointer and not a copy, so the name must outlive the object; the uses below pass
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// SSL_CERT_FILE and SSL_CERT_DIR name the roots as they do for the data node connections;
// a root file of the settings comes first, and skipping verification still skips it.
TEST_F(HttpsClientTest, TrustsTheRootsTheEnvironmentNames) {
  Recorder<httplib::SSLServer> server(certs_->cert_file.c_str(), certs_->key_file.c_str());
  // A second authority with a certificate for the same address, so the cases differ in which root
  // is trusted and not in the host name.
  auto other = net::MakeTestCertificates("IP:127.0.0.1");
  ASSERT_TRUE(other.ok()) << other.error().Text();
  net::TlsSettings ours;
  ours.root_ca_file = certs_->ca_file;
  // With these settings the server is rejected even when the environment names its own root: a
  // root file in the settings replaces the environment's roots and does not add to them.
  net::TlsSettings theirs;
  theirs.root_ca_file = other->ca_file;
  net::TlsSettings skipping;
  skipping.insecure_skip_verify = true;
  const char* ca = certs_->ca_file.c_str();
  const char* ca_dir = certs_->ca_dir.c_str();
  const char* other_ca = other->ca_file.c_str();

  struct Case {
    const char* name;
    const char* file;
    const char* dir;
    std::optional<net::TlsSettings> tls;
    bool ok;
  } cases[] = {
      {"file", ca, nullptr, std::nullopt, true},
      {"file, with settings", ca, nullptr, net::TlsSettings{}, true},
      {"directory", nullptr, ca_dir, std::nullopt, true},
      {"another root's file", other_ca, nullptr, std::nullopt, false},
      {"another root's directory", nullptr, other->ca_dir.c_str(), std::nullopt, false},
      {"unreadable file, directory", "/nonexistent/ca.pem", ca_dir, std::nullopt, true},
      {"the settings' root first", ca, ca_dir, theirs, false},
      {"the settings' root, another in the environment", other_ca, nullptr, ours, true},
      {"skipped", other_ca, nullptr, skipping, true},
  };
  for (const auto& c : cases) {
    // Both variables are set before the client is made and restored at the end of each round, so
    // no case sees the values of another.
    ScopedVariable file("SSL_CERT_FILE", c.file);
    ScopedVariable dir("SSL_CERT_DIR", c.dir);
    Client client;
    client.tls = c.tls;
    Request r;
    r.url = server.Url("https", "127.0.0.1", "/");
    auto resp = client.Do(r);
    EXPECT_EQ(resp.ok(), c.ok) << c.name << ": " << resp.error().Text();
    // A failure must come from verification; a refused connection, say, would not count as the
    // expected result.
    if (!resp.ok()) {
      EXPECT_TRUE(resp.error().Is(net::ErrCertificate)) << c.name << ": " << resp.error().Text();
    }
  }
}

}  // namespace
}  // namespace rivezara::http
