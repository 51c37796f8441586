/*
 * Builds the client from its options and carries its HTTP requests. An operation calls do_ once,
 * or from an attempt that retryWithBackoff repeats; do_ adds the credentials, sends through
 * client_ and follows 307 answers itself, while checkRedirect decides on the redirects that
 * client_ follows. The two loops share deadline_: retryWithBackoff sets it for the length of the
 * operation, and do_ then uses it in place of a fresh time-out. It is a single field, so a client
 * carries one retried operation at a time.
 */
#include "meta/control/client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "meta/control/auth.h"
#include "platform/fmt/fmt.h"
#include "platform/form/form.h"
#include "platform/io/adapters.h"
#include "platform/time/time.h"
#include "rpc/pool.h"

namespace rivezara::meta::control {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRedirectRequests = 10;
constexpr time::Duration kRequestTokenLife = 300 * time::Second;

// Addresses go into URLs as they stand, so they must be a bare host:port.
errors::Error CheckAddress(std::string_view addr) {
  // An "@" would turn the text before it into user information, so that "a@b:80" would reach b; a
  // slash, "?" or "#" would end the host early.
  bool bad = addr.empty();
  for (unsigned char c : addr) {
    if (c <= ' ' || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '@') bad = true;
  }
  return bad ? errors::Errorf("invalid address {}", fmt::Quote(addr)) : errors::Error();
}

bool HasScheme(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size()) return false;
  return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

// Credentials and bodies never leave TLS because a node said so.
errors::Error CheckDowngrade(std::string_view from, std::string_view to) {
  // Only the step from https to http is refused; http to https passes.
  if (HasScheme(from, "https://") && HasScheme(to, "http://")) {
    return errors::Errorf("refusing redirect from https to {}", fmt::Quote(to));
  }
  return {};
}

std::string Encode(const Values& values) {
  form::Values v;
  for (const auto& [key, value] : values) v.Set(key, value);
  return v.Encode();
}

// 20^n milliseconds, no more than `cap`.
time::Duration Backoff(int n, time::Duration cap) {
  // With the default cap of about 3.33 s the waits are 20 ms, 400 ms and then the cap instead of 8
  // s. Stopping at the cap also keeps a large n from overflowing.
  time::Duration wait = time::Millisecond;
  for (int i = 0; i < n && wait < cap; ++i) wait *= 20;
  return std::min(wait, cap);
}

}  // namespace

ClientOption UseAuth(AuthType type, std::string username, std::string password,
                     std::string secret) {
  return [=](Client& c) {
    c.authType_ = type;
    c.username_ = username;
    c.password_ = password;
    c.secret_ = secret;
  };
}

ClientOption WithTLS(std::optional<net::TlsSettings> settings, bool useTLS, bool skip) {
  return [=](Client& c) {
    c.useTLS_ = useTLS;
    c.skipTLS_ = skip;
    if (useTLS) {
      c.tls_ = settings.value_or(net::TlsSettings());
      // The skip argument wins over the value the settings came with.
      c.tls_->insecure_skip_verify = skip;
    }
    c.client_.tls = c.tls_;
  };
}

ClientOption WithTimeout(time::Duration d) {
  return [=](Client& c) {
    c.timeout_ = d;
    // A time-out of 10 s gives 3333333333 ns, the same as DefaultBackoffCap.
    c.backoffCap_ = d / 3;
    c.client_.response_header_timeout = std::chrono::nanoseconds(d);
  };
}

ClientOption WithOutputLogger(logger::Logger l) {
  return [l = std::move(l)](Client& c) { c.outputLogger_ = l; };
}

ClientOption WithErrorLogger(logger::Logger l) {
  return [l = std::move(l)](Client& c) { c.errorLogger_ = l; };
}

ClientOption WithRawInactivityLimit(time::Duration d) {
  return [=](Client& c) { c.rawInactivityLimit_ = d; };
}

ClientOption WithPooledCallLimit(time::Duration d) {
  return [=](Client& c) { c.pooledCallLimit_ = d; };
}

Client::Client(std::string addr)
    : metaBind_(std::move(addr)), outputLogger_(logger::Nop()), errorLogger_(logger::Nop()) {}

Client::~Client() = default;

std::unique_ptr<Client> NewClient(std::string addr, const std::vector<ClientOption>& options) {
  std::unique_ptr<Client> c(new Client(std::move(addr)));
  // Runs before the options because it replaces client_, which would drop the TLS settings and
  // header time-out they put there.
  c->setRedirectClient();
  for (const ClientOption& option : options) option(*c);
  std::vector<rpc::PoolOption> pool_options;
  if (c->useTLS_ && c->skipTLS_) {
    pool_options.push_back(rpc::WithTLS(nullptr, true, true));
  } else if (c->useTLS_) {
    // tls_ holds a value here, as WithTLS sets it whenever it turns useTLS_ on.
    pool_options.push_back(rpc::WithTLS(&*c->tls_, true, false));
  }
  c->pool_ = rpc::NewPool(pool_options);
  return c;
}

errors::Error Client::Close() { return pool_->Close(); }

errors::Result<std::string> Client::Token(time::Duration expiration) const {
  if (authType_ != BearerAuth) {
    return errors::Error::New("tokens can only be created when using bearer authentication");
  }
  return SignToken(username_, secret_, time::Now().Add(expiration).Unix());
}

void Client::setRedirectClient() {
  client_ = http::Client();
  // The callback holds this, so the client must stay at one address; it can be neither copied nor
  // moved.
  client_.check_redirect = [this](http::Request& next, const std::vector<http::Request>& via) {
    return checkRedirect(next, via);
  };
}

errors::Error Client::checkRedirect(http::Request& next,
                                    const std::vector<http::Request>& via) const {
  if (via.size() >= kMaxRedirectRequests) return errors::Error::New("too many redirects");
  RZ_RETURN_IF_ERROR(CheckDowngrade(via.back().url, next.url));
  const http::Header& first = via.front().header;
  // Names are collected before anything is added, so that a header with several values is copied
  // whole; testing Has while adding would stop after its first value.
  std::vector<std::string> missing;
  for (const auto& [name, value] : first.Fields()) {
    if (!next.header.Has(name)) missing.push_back(name);
  }
  for (const auto& [name, value] : first.Fields()) {
    if (std::find(missing.begin(), missing.end(), name) != missing.end()) {
      next.header.Add(name, value);
    }
  }
  // Comes last so that fresh credentials replace an Authorization copied from the first request.
  return setAuth(next);
}

errors::Error Client::setAuth(http::Request& request) const {
  switch (authType_) {
    case BasicAuth:
      request.header.Set("Authorization", BasicAuthorization(username_, password_));
      break;
    case BearerAuth: {
      RZ_ASSIGN_OR_RETURN(std::string token,
                          SignToken(username_, secret_, time::Now().Add(kRequestTokenLife).Unix()));
      request.header.Set("Authorization", "Bearer " + token);
      break;
    }
    case NoAuth:
      break;
  }
  return {};
}

errors::Result<http::Response> Client::do_(std::string_view method, std::string_view host,
                                           std::string_view path, const Values& query,
                                           std::string_view contentType,
                                           std::optional<std::string> body, int unlimitedStatus) {
  std::string node(host.empty() ? std::string_view(metaBind_) : host);
  RZ_RETURN_IF_ERROR(CheckAddress(node));
  std::string location = fmt::format("{}://{}{}", useTLS_ ? "https" : "http", node, path);
  // The query is added to the first URL only; a redirect goes to its Location as resolved.
  if (!query.empty()) location += "?" + Encode(query);
  // Taken once before the loop, so that redirects share the time instead of renewing it.
  net::Deadline deadline =
      deadline_ ? *deadline_ : Clock::now() + std::chrono::nanoseconds(timeout_);

  for (int follows = 0;; ++follows) {
    // Each follow needs a new request: the last one was moved into the client together with its
    // body stream, and a bearer token is signed again.
    http::Request request;
    request.method = std::string(method);
    request.url = location;
    request.deadline = deadline;
    request.max_response_bytes = MaxAnswerBytes;
    request.unlimited_status = unlimitedStatus;
    // Offered without a length, so it goes out chunked and only we follow its 307s.
    if (body) request.body_stream = std::make_shared<io::StringReader>(*body);
    request.header.Set("Accept", "application/json");
    RZ_RETURN_IF_ERROR(setAuth(request));
    request.header.Set("User-Agent", "RivezaRA Cluster Client");
    if (!contentType.empty()) request.header.Set("Content-Type", contentType);

    // A failure may quote a Location the node sent.
    auto response = client_.Do(std::move(request));
    if (!response.ok()) return BoundNodeText(response.error());
    // Other statuses, errors included, are left to the caller to judge.
    if (response->status_code != 307) return response;
    if (follows > MaxClientRedirects) return ErrMaximumRedirectsReached;
    // A Location may be relative to the URL it answered.
    auto next = http::ResolveReference(location, response->header.Get("Location"));
    if (!next.ok()) return BoundNodeText(next.error());
    RZ_RETURN_IF_ERROR(BoundNodeText(CheckDowngrade(location, *next)));
    location = std::move(next).value();
  }
}

errors::Result<http::Response> Client::get(std::string_view path, const Values& query) {
  return do_("GET", "", path, query, "application/json", std::nullopt);
}

errors::Result<http::Response> Client::postForm(std::string_view path, const Values& values) {
  return do_("POST", "", path, {}, "application/x-www-form-urlencoded", Encode(values));
}

errors::Error Client::retryWithBackoff(const std::function<errors::Error()>& attempt) {
  const Clock::time_point deadline = Clock::now() + std::chrono::nanoseconds(timeout_);
  struct Scope {
    std::optional<net::Deadline>& slot;
    // Clears the deadline on every return, so that a later single request gets the whole time-out
    // and not an expired deadline.
    ~Scope() { slot.reset(); }
  } scope{deadline_};
  deadline_ = deadline;

  errors::Error last;
  for (int n = 1;; ++n) {
    errors::Error err = attempt();
    // A certificate that does not verify will not verify on the next attempt either.
    if (!err || IsFatal(err) || err.Is(net::ErrCertificate)) return err;
    // An attempt cut short by the deadline tells less than the failure before it.
    if (!last || !err.Is(http::ErrDeadline)) last = err;
    time::Duration wait = Backoff(n, backoffCap_);
    errorLogger_.Info("Meta client error",
                      {logger::ErrorField(err),
                       logger::Duration("retrying_after", std::chrono::nanoseconds(wait))});
    Clock::time_point next = Clock::now() + std::chrono::nanoseconds(wait);
    // With the default time-out and attempts that fail at once, attempts start at about 0, 0.02,
    // 0.42, 3.75 and 7.09 s. The sixth would start after 10 s, so the call sleeps out the rest and
    // returns the timeout.
    if (next >= deadline) {
      std::this_thread::sleep_until(deadline);
      return MakeTimeout(last);
    }
    std::this_thread::sleep_until(next);
  }
}

}  // namespace rivezara::meta::control
