// Errors of the control client: the error record of an answer, the fatal and time-out
// wrappers of the retry loop, and the package's error values.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace rivezara::meta::control {

// The most bytes of a node's text that an error quotes: every retry log entry and the
// tool's last line repeat the error's text.
inline constexpr size_t MaxNodeTextBytes = 4096;

// A node's text as an error quotes it: whole when it has at most MaxNodeTextBytes bytes;
// otherwise as many of its first bytes as fit, ending between two characters, then
// "... [cut: N bytes in all]" with the whole text's length.
std::string NodeText(std::string_view text);

// `err` with its text bounded as NodeText bounds a node's text, for failures whose text
// quotes an answer (a decoding failure quotes the value it refuses); Is and As still see
// `err`. A text within the bound leaves `err` itself.
errors::Error BoundNodeText(errors::Error err);

// An error answer of the control interface: its "error" member and its status.
struct Error {
  std::string Message;  // as the node sent it
  int Code = 0;

  // The error value carrying this record as its payload; its text is NodeText(Message),
  // possibly empty.
  errors::Error ToError() const;
};

// Ends the retry loop at once: "operation exited with error: %v".
struct FatalError {
  errors::Error Context;
};

// The retry loop's deadline passed: "operation timed out with error: %v" with the last
// attempt's error ("<nil>" when there was none).
struct TimeoutError {
  errors::Error Context;
};

errors::Error MakeFatal(errors::Error cause);
errors::Error MakeTimeout(errors::Error last);
bool IsFatal(const errors::Error& err);

extern const errors::Error ErrAddressMissing;           // "addr value is empty"
extern const errors::Error ErrHTTPAddressMissing;       // "httpAddr value is empty"
extern const errors::Error ErrTCPAddressMissing;        // "tcpAddr value is empty"
extern const errors::Error ErrLeaseNameMissing;         // "lease name is empty"
extern const errors::Error ErrLeaseConflict;            // "another node owns the lease"
extern const errors::Error ErrMaximumRedirectsReached;  // "too many redirects"
extern const errors::Error ErrNotMetaNode;              // "not a meta node"
extern const errors::Error ErrEmptyCluster;             // "cluster is empty"
extern const errors::Error ErrEmptyStatus;              // "status is empty"
extern const errors::Error ErrAntiEntropyDisabled;      // "anti-entropy service is not enabled"

// The record of an error answer: the "error" member of the one JSON object in the body
// (an empty body gives an empty message) and the status. A body that is not such an
// object gives the decoding failure.
errors::Result<Error> errorFromResponse(std::string_view body, int code);

// errorFromResponse as one error value: the Error, or the decoding failure.
errors::Error ResponseError(std::string_view body, int code);

}  // namespace rivezara::meta::control
