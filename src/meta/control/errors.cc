/*
 * Builds the control client's error values and keeps the text they quote from a node within a
 * bound. An answer's body is decoded into a record, which becomes an error with a shortened text
 * but the full message in its payload. The retry loop's outcomes wrap such an error again, so
 * callers can still find the cause by identity or by type.
 */
#include "meta/control/errors.h"

#include "platform/fmt/fmt.h"
#include "platform/fmt/utf8.h"
#include "platform/json/json.h"

namespace rivezara::meta::control {

const errors::Error ErrAddressMissing = errors::Error::New("addr value is empty");
const errors::Error ErrHTTPAddressMissing = errors::Error::New("httpAddr value is empty");
const errors::Error ErrTCPAddressMissing = errors::Error::New("tcpAddr value is empty");
const errors::Error ErrLeaseNameMissing = errors::Error::New("lease name is empty");
const errors::Error ErrLeaseConflict = errors::Error::New("another node owns the lease");
const errors::Error ErrMaximumRedirectsReached = errors::Error::New("too many redirects");
const errors::Error ErrNotMetaNode = errors::Error::New("not a meta node");
const errors::Error ErrEmptyCluster = errors::Error::New("cluster is empty");
const errors::Error ErrEmptyStatus = errors::Error::New("status is empty");
const errors::Error ErrAntiEntropyDisabled =
    errors::Error::New("anti-entropy service is not enabled");

namespace {

// The error record as it travels.
struct ErrorBody {
  std::string error;
  template <class B>
  void Bind(B& b) {
    b.Field("error", error);
  }
};

}  // namespace

std::string NodeText(std::string_view text) {
  if (text.size() <= MaxNodeTextBytes) return std::string(text);
  size_t kept = 0;
  while (kept < MaxNodeTextBytes) {
    // The width is checked before it is added, so no character is split: after 4095 bytes of
    // ASCII, a two-byte character would reach 4097 and is left out, keeping 4095.
    const size_t width = fmt::DecodeRune(text.substr(kept)).width;
    if (kept + width > MaxNodeTextBytes) break;
    kept += width;
  }
  return fmt::format("{}... [cut: {} bytes in all]", text.substr(0, kept), text.size());
}

errors::Error BoundNodeText(errors::Error err) {
  if (err.Text().size() <= MaxNodeTextBytes) return err;
  return errors::Error::Wrap(NodeText(err.Text()), err);
}

errors::Error control::Error::ToError() const {
  return errors::Error::WithPayload(NodeText(Message), *this);
}

errors::Error MakeFatal(errors::Error cause) {
  std::string text = "operation exited with error: " + cause.Text();
  // The cause is given twice: inside the payload for code that reads Context, and as the wrapped
  // error, so that Is still finds it.
  return errors::Error::WithPayload(std::move(text), FatalError{cause}, cause);
}

errors::Error MakeTimeout(errors::Error last) {
  std::string text = "operation timed out with error: " + (last ? last.Text() : "<nil>");
  return errors::Error::WithPayload(std::move(text), TimeoutError{last}, last);
}

bool IsFatal(const errors::Error& err) { return err.As<FatalError>() != nullptr; }

errors::Result<control::Error> errorFromResponse(std::string_view body, int code) {
  ErrorBody decoded;
  // A body of white space alone skips the decoder, which leaves the message empty instead of
  // reporting a JSON failure.
  if (body.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    RZ_RETURN_IF_ERROR(BoundNodeText(json::DecodeFirst(body, decoded)));
  }
  return control::Error{std::move(decoded.error), code};
}

errors::Error ResponseError(std::string_view body, int code) {
  auto e = errorFromResponse(body, code);
  // Both outcomes are failures, so the result is an error even when the body was decoded without
  // trouble.
  return e.ok() ? e->ToError() : e.error();
}

}  // namespace rivezara::meta::control
