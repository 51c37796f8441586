#include "platform/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "platform/fmt/fmt.h"
#include "platform/io/fd.h"

namespace rivezara::http {

const Error ErrHeaderTimeout = Error::New("timeout awaiting response headers");
const Error ErrDeadline = Error::New("request deadline exceeded");
const Error ErrResponseTooLarge = Error::New("response too large");

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRequests = 10;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The state of one exchange, shared with curl's callbacks.
struct Exchange {
  const Request* request = nullptr;
  const Client* client = nullptr;
  Response response;
  bool header_done = false;  // the final (not 1xx) header has ended
  bool body_sent = false;    // the request body has been read to its end
  size_t received = 0;       // bytes of the answer's header and body so far
  bool own_roots = false;    // the trusted roots are loaded by OnSslContext, not by curl
  Error failure;             // set by a callback that stopped the transfer
  char errbuf[CURL_ERROR_SIZE] = {};
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Whether the answer has a limit: the request sets one and the status is not exempt.
bool Bounded(const Exchange& x) {
  return x.request->max_response_bytes != 0 &&
         !(x.response.status_code >= 200 && x.response.status_code == x.request->unlimited_status);
}

// Counts `n` more bytes of the answer: false, with the failure set, past the limit.
bool Receive(Exchange& x, size_t n) {
  const size_t limit = x.request->max_response_bytes;
  x.received += n;
  if (x.received <= limit || !Bounded(x)) return true;
  x.failure = Error::Wrap(fmt::format("{}: more than {} bytes", ErrResponseTooLarge.Text(), limit),
                          ErrResponseTooLarge);
  return false;
}

size_t OnHeader(char* data, size_t size, size_t n, void* arg) {
  auto* x = static_cast<Exchange*>(arg);
  std::string_view line = Trim(std::string_view(data, size * n));
  const bool status_line = line.starts_with("HTTP/");
  if (status_line) {
    // Each status line starts a header of its own (1xx answers come before the last). It
    // is read before it is counted: its status decides which limit the answer has.
    x->response.header = Header();
    size_t sp = line.find(' ');
    x->response.status = sp == std::string_view::npos ? "" : std::string(Trim(line.substr(sp)));
    x->response.status_code = std::atoi(x->response.status.c_str());
  }
  if (!Receive(*x, size * n)) return 0;
  if (status_line) return size * n;
  if (line.empty()) {
    if (x->response.status_code >= 200) x->header_done = true;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    x->response.header.Add(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return size * n;
}

// A bounded body that grows past this gets, at once, room for all its limit allows.
constexpr size_t kReserveAfter = 1 << 20;

// Grown by a string's doubling, a body refused at its limit would cost up to three times
// the limit: the old and the new block are held together at each step, and the freed
// smaller ones stay in the heap for the next attempt. So a bounded body grows in blocks
// no larger than the room its limit leaves: by doubling while it is small, then, past
// kReserveAfter, at once to all that room. That block is mapped on its own, its pages are
// touched only as bytes arrive, the body is never copied again, and it goes back to the
// system when the answer is dropped. Small answers reserve nothing more than they hold.
void MakeRoom(Exchange& x, size_t more) {
  std::string& body = x.response.body;
  const size_t need = body.size() + more;
  if (need <= body.capacity() || !Bounded(x)) return;
  // Received counts the header and the body, `more` included.
  const size_t room = x.request->max_response_bytes - (x.received - need);
  const size_t want =
      need > kReserveAfter ? room : std::min(room, std::max(need, 2 * body.capacity()));
  // An empty string reserves exactly what it is asked (past its smallest block); one that
  // holds a block may double it instead.
  std::string grown;
  grown.reserve(want);
  grown.append(body);
  body.swap(grown);
}

size_t OnBody(char* data, size_t size, size_t n, void* arg) {
  auto* x = static_cast<Exchange*>(arg);
  if (!Receive(*x, size * n)) return 0;
  MakeRoom(*x, size * n);
  x->response.body.append(data, size * n);
  return size * n;
}

size_t OnReadBody(char* buf, size_t size, size_t n, void* arg) {
  auto* x = static_cast<Exchange*>(arg);
  auto r = x->request->body_stream->Read(std::span<char>(buf, size * n));
  if (!r.ok()) {
    x->failure = r.error();
    return CURL_READFUNC_ABORT;
  }
  if (*r == 0) x->body_sent = true;
  return *r;
}

CURLcode OnSslContext(CURL*, void* ssl_ctx, void* arg) {
  auto* x = static_cast<Exchange*>(arg);
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  const std::optional<net::TlsSettings>& tls = x->client->tls;
  if (tls) x->failure = net::ApplyProtocolSettings(ctx, *tls);
  if (!x->failure && x->own_roots) {
    x->failure = net::LoadTrustedRoots(ctx, tls.value_or(net::TlsSettings{}));
  }
  return x->failure ? CURLE_ABORTED_BY_CALLBACK : CURLE_OK;
}

// Verifies against the roots that the data node connections trust. Where they are the
// system's alone, curl's own bundle and directory serve (on Debian the files OpenSSL
// reads); otherwise curl loads none, and OnSslContext loads them as the data node
// connections do.
void SetTrustedRoots(CURL* h, const net::TlsSettings& tls, Exchange& x) {
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, tls.insecure_skip_verify ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, tls.insecure_skip_verify ? 0L : 2L);
  x.own_roots =
      !tls.insecure_skip_verify && (!tls.root_ca_file.empty() || net::RootsFromEnvironment());
  if (x.own_roots) {
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (x.client->tls || x.own_roots) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &x);
  }
}

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// "Get", "Post": the method as the first word of an error text.
std::string MethodWord(const std::string& method) {
  std::string m = UpperAscii(method.empty() ? "GET" : method);
  for (size_t i = 1; i < m.size(); ++i) {
    if (m[i] >= 'A' && m[i] <= 'Z') m[i] = static_cast<char>(m[i] + 32);
  }
  return m;
}

// The URL with the password of its user part, if any, masked.
std::string MaskPassword(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return url;
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < start) return url;
  size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "xxxxx" + url.substr(at);
}

// The header lines curl sends: ours, and blanks that keep curl from adding its own.
Result<std::unique_ptr<curl_slist, SlistDeleter>> HeaderList(const Request& r) {
  std::unique_ptr<curl_slist, SlistDeleter> list;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    list.release();
    list.reset(next);
    return true;
  };
  for (const auto& [name, value] : r.header.Fields()) {
    if (name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      return errors::Errorf("invalid header field {}", fmt::Quote(name));
    }
    // curl writes "Name;" as a field with an empty value.
    if (!add(value.empty() ? name + ";" : name + ": " + value)) return Error::New("out of memory");
  }
  // Never "Expect: 100-continue"; no Accept or Content-Type that the caller did not set.
  for (const char* name : {"Expect", "Accept", "Content-Type"}) {
    if (!r.header.Has(name)) add(std::string(name) + ":");
  }
  if (r.body_stream) add("Transfer-Encoding: chunked");
  return list;
}

void SetMethodAndBody(CURL* h, const Request& r, Exchange& x) {
  std::string method = UpperAscii(r.method.empty() ? "GET" : r.method);
  if (r.body_stream) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, OnReadBody);
    curl_easy_setopt(h, CURLOPT_READDATA, &x);
  } else if (r.body || method == "POST" || method == "PUT" || method == "PATCH") {
    // These methods carry "Content-Length: 0" when they have no body.
    const std::string* body = r.body ? &*r.body : nullptr;
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body ? body->size() : 0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->data() : "");
    x.body_sent = body == nullptr || body->empty();
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    x.body_sent = true;
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    x.body_sent = true;
  }
  if (method != "GET" && method != "HEAD" && method != "POST") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// A failed connection in the words of our own dialer, "dial tcp <host>:<port>: connect:
// <cause>", when the system's cause is known.
Error ConnectError(CURL* h, const std::string& url) {
  long err = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &err);
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  char* port = nullptr;
  if (err == 0 || !u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return Error();
  }
  curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  Error e = errors::Errorf("dial tcp {}:{}: connect: {}", host, port ? port : "",
                           io::ErrnoText(static_cast<int>(err)));
  curl_free(host);
  curl_free(port);
  return e;
}

int64_t MillisUntil(Clock::time_point t) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return std::max<int64_t>(left + 1, 0);
}

// One request and its answer; errors are the bare cause.
Result<Response> RoundTrip(const Client& client, const Request& r) {
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return Error::New("cannot start a transfer");
  CURL* h = easy.get();
  Exchange x;
  x.request = &r;
  x.client = &client;

  curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, x.errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  SetTrustedRoots(h, client.tls.value_or(net::TlsSettings{}), x);
  RZ_ASSIGN_OR_RETURN(auto headers, HeaderList(r));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  SetMethodAndBody(h, r, x);

  curl_multi_add_handle(multi.get(), h);
  std::optional<Clock::time_point> header_deadline;
  Error stopped;
  for (int running = 1; running;) {
    curl_multi_perform(multi.get(), &running);
    if (!running) break;
    auto now = Clock::now();
    if (r.deadline != net::Deadline() && now >= r.deadline) {
      stopped = ErrDeadline;
      break;
    }
    if (!x.body_sent && r.body) {
      curl_off_t uploaded = 0;
      curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
      x.body_sent = static_cast<size_t>(uploaded) >= r.body->size();
    }
    if (!header_deadline && client.response_header_timeout.count() > 0 && x.body_sent) {
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer > 0) header_deadline = now + client.response_header_timeout;
    }
    if (header_deadline && !x.header_done && now >= *header_deadline) {
      stopped = ErrHeaderTimeout;
      break;
    }
    int64_t wait = 1000;
    if (r.deadline != net::Deadline()) wait = std::min(wait, MillisUntil(r.deadline));
    if (header_deadline && !x.header_done) wait = std::min(wait, MillisUntil(*header_deadline));
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait), nullptr);
  }
  CURLcode code = CURLE_OK;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
    if (msg->msg == CURLMSG_DONE) code = msg->data.result;
  }
  curl_multi_remove_handle(multi.get(), h);
  if (stopped) return stopped;
  if (x.failure) return x.failure;
  if (code == CURLE_COULDNT_CONNECT) {
    if (Error refused = ConnectError(h, r.url)) return refused;
  }
  if (code != CURLE_OK) {
    std::string text = x.errbuf[0] != '\0' ? x.errbuf : curl_easy_strerror(code);
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
      return Error::Wrap(std::move(text), net::ErrCertificate);
    }
    return Error::New(std::move(text));
  }
  return std::move(x.response);
}

bool IsRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

Result<std::string> ResolveReference(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    return errors::Errorf("failed to parse Location header {}", fmt::Quote(location));
  }
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) {
    return errors::Errorf("failed to parse Location header {}", fmt::Quote(location));
  }
  std::string resolved(out);
  curl_free(out);
  return resolved;
}

Result<Response> Client::Do(Request request) const {
  std::vector<Request> via;
  const std::string first_method = request.method;
  auto fail = [&](const std::string& url, Error cause) {
    return Error::Wrap(
        fmt::format("{} {}: {}", MethodWord(first_method), fmt::Quote(MaskPassword(url)), cause),
        cause);
  };
  for (;;) {
    auto response = RoundTrip(*this, request);
    if (!response.ok()) return fail(request.url, response.error());
    int code = response->status_code;
    std::string location = response->header.Get("Location");
    bool follow = IsRedirect(code) && !location.empty();
    bool keep_method = code == 307 || code == 308;
    if (keep_method && request.body_stream) follow = false;
    if (!follow) return response;

    auto url = ResolveReference(request.url, location);
    if (!url.ok()) return fail(request.url, url.error());
    Request next;
    next.url = std::move(url).value();
    next.deadline = request.deadline;
    next.max_response_bytes = request.max_response_bytes;
    next.unlimited_status = request.unlimited_status;
    std::string method = UpperAscii(request.method.empty() ? "GET" : request.method);
    if (keep_method) {
      next.method = request.method;
      next.body = request.body;
    } else {
      next.method = method == "HEAD" ? "HEAD" : "GET";
    }
    std::string last_url = request.url;
    via.push_back(std::move(request));
    Error refused;
    if (check_redirect) {
      refused = check_redirect(next, via);
    } else if (via.size() >= kMaxRequests) {
      refused = Error::New("stopped after 10 redirects");
    }
    if (refused) return fail(last_url, refused);
    request = std::move(next);
  }
}

}  // namespace rivezara::http
