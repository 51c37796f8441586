// Helpers of this package's tests: a client for a loopback stand-in of a meta node.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "meta/control/client.h"
#include "tests/support/meta_stub.h"

namespace rivezara::meta::control {

using tests::MetaStub;
using tests::StubReply;
using tests::StubRequest;

// Short enough that retried failures end quickly (back-off 20 ms, then 83 ms), long
// enough for a few attempts on a loaded machine.
inline constexpr time::Duration kShortTimeout = 250 * time::Millisecond;

inline std::unique_ptr<Client> ClientFor(const MetaStub& stub,
                                         std::vector<ClientOption> options = {}) {
  options.insert(options.begin(), WithTimeout(kShortTimeout));
  return NewClient(stub.Addr(), options);
}

// For tests that need several requests to succeed: the deadline is never reached.
inline std::unique_ptr<Client> PatientClientFor(const MetaStub& stub,
                                                std::vector<ClientOption> options = {}) {
  options.insert(options.begin(), WithTimeout(5 * time::Second));
  return NewClient(stub.Addr(), options);
}

// For tests whose first answer must arrive before the deadline ends the retries after it
// (a partial answer's rows): on a loaded machine the short time-out can end the first
// attempt before its answer.
inline std::unique_ptr<Client> PartialAnswerClientFor(const MetaStub& stub) {
  return NewClient(stub.Addr(), {WithTimeout(time::Second)});
}

inline StubReply Answer(int status, std::string body = "") {
  return StubReply{status, std::move(body), {}, {}};
}

inline StubReply RedirectTo(int status, std::string location) {
  return StubReply{status, "", {{"Location", std::move(location)}}, {}};
}

}  // namespace rivezara::meta::control
