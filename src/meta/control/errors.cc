#include "meta/control/errors.h"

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

errors::Error control::Error::ToError() const { return errors::Error::WithPayload(Message, *this); }

errors::Error MakeFatal(errors::Error cause) {
  std::string text = "operation exited with error: " + cause.Text();
  return errors::Error::WithPayload(std::move(text), FatalError{cause}, cause);
}

errors::Error MakeTimeout(errors::Error last) {
  std::string text = "operation timed out with error: " + (last ? last.Text() : "<nil>");
  return errors::Error::WithPayload(std::move(text), TimeoutError{last}, last);
}

bool IsFatal(const errors::Error& err) { return err.As<FatalError>() != nullptr; }

errors::Result<control::Error> errorFromResponse(std::string_view body, int code) {
  ErrorBody decoded;
  if (body.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    RZ_RETURN_IF_ERROR(json::DecodeFirst(body, decoded));
  }
  return control::Error{std::move(decoded.error), code};
}

errors::Error ResponseError(std::string_view body, int code) {
  auto e = errorFromResponse(body, code);
  return e.ok() ? e->ToError() : e.error();
}

}  // namespace rivezara::meta::control
