// The HTTP/1.1 client: requests go straight to the server (never through a proxy), with
// our own following of redirects under a policy hook, a response-header time-out and a
// deadline per request.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "platform/http/header.h"
#include "platform/io/io.h"
#include "platform/net/conn.h"
#include "platform/net/tls.h"

namespace rivezara::http {

using errors::Error;
using errors::Result;

struct Request {
  std::string method = "GET";
  std::string url;
  Header header;
  // At most one of the two bodies. `body` goes out with its length and can be sent again.
  // `body_stream` is read to its end and goes out in chunked transfer coding, without a
  // length; it cannot be sent again, so a 307 or 308 answer to it is not followed.
  std::optional<std::string> body;
  std::shared_ptr<io::Reader> body_stream;
  // The whole exchange, redirects included, must end by then; the default: no deadline.
  net::Deadline deadline;
  // The most bytes of header and body each answer may have; 0: no limit. An answer that
  // grows past it is abandoned at once with an error that Is ErrResponseTooLarge. The body
  // of a bounded answer never holds a block larger than the limit leaves it, so an answer
  // costs at most its limit however the server cuts it; past 1 MiB the whole room is
  // reserved at once, its pages touched only as bytes arrive.
  size_t max_response_bytes = 0;
  // An answer whose final status line (not a 1xx one) has this status has no limit: the
  // one answer a caller accepts whatever its size, while the others stay bounded. 0: none.
  int unlimited_status = 0;

  bool HasBody() const { return body.has_value() || body_stream != nullptr; }
};

struct Response {
  int status_code = 0;
  std::string status;  // the status line after the protocol, e.g. "404 Not Found"
  Header header;
  std::string body;
};

// Called before each redirect the client follows, with the request about to be made and
// the requests made so far (the first one first); it may change the new request. An
// error ends the call.
using RedirectPolicy = std::function<Error(Request& next, const std::vector<Request>& via)>;

// "timeout awaiting response headers".
extern const Error ErrHeaderTimeout;
// "request deadline exceeded".
extern const Error ErrDeadline;
// "response too large": an answer passed the request's max_response_bytes.
extern const Error ErrResponseTooLarge;
// The absolute form of `location`, a redirect's Location that may be relative, against
// the URL it answered; "failed to parse Location header %q" when either cannot be read.
Result<std::string> ResolveReference(const std::string& base, const std::string& location);

class Client {
 public:
  // Settings for https requests; none: the library's defaults, verification on. Either way
  // a verified server must chain to the roots of net::LoadTrustedRoots, those of every
  // data node connection too.
  std::optional<net::TlsSettings> tls;
  // How long to wait for the answer's header once the request is sent; 0: no limit.
  std::chrono::nanoseconds response_header_timeout{0};
  // None: stop after 10 requests with "stopped after 10 redirects".
  RedirectPolicy check_redirect;

  // Sends the request and follows redirects: every 301, 302, 303, 307 and 308 answer with
  // a Location to a request without a body; 301, 302 and 303 answers to a request with a
  // body become a GET without one; 307 and 308 repeat the method and a body sent with its
  // length. Other answers, whatever their status, are returned. Failures read
  // `<Method> "<url>": <cause>`; user passwords in the URL are masked and header values
  // never appear. A server certificate or host name that does not verify gives a failure
  // that Is net::ErrCertificate.
  Result<Response> Do(Request request) const;
};

}  // namespace rivezara::http
