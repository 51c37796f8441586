// The cluster metadata snapshot: fetching it, and restoring one with options.
#include <string>

#include "meta/control/answer.h"
#include "meta/control/client.h"

namespace rivezara::meta::control {
namespace {

// The cluster decides how large its metadata is; an answer refused is bounded as any other.
constexpr int kUnlimitedStatus = 200;

}  // namespace

errors::Error Client::GetSnapshot(std::string& out) {
  out.clear();
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, do_("GET", "", "/", {{"index", "0"}}, "application/json",
                                    std::nullopt, kUnlimitedStatus));
    out = std::move(r.body);
    if (r.status_code == 200) return {};
    return errors::Errorf("error fetching snapshot: {} - {}", r.status_code, NodeText(out));
  });
}

errors::Error Client::RestoreMeta(const RestoreMetaOptions& opts, std::string& out) {
  out.clear();
  RZ_ASSIGN_OR_RETURN(std::string body, json::Marshal(opts));
  const AnswerRule rule{{200}, {}, [](const Error& e) { return e.Code == 400; }};
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(
        auto r, do_("POST", "", "/restore-meta", {}, "application/json", body, kUnlimitedStatus));
    return Judge(r, rule, [&]() -> errors::Error {
      out = std::move(r.body);
      return {};
    });
  });
}

}  // namespace rivezara::meta::control
