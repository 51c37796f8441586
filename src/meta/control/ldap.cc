// LDAP: the stored configuration, its verification, and the user cache.
#include <map>
#include <string>

#include "meta/control/answer.h"
#include "meta/control/client.h"

namespace rivezara::meta::control {
namespace {

// The answer the meta node gives when LDAP is off: a plain failure named after the
// operation.
AnswerRule LDAPRule(std::vector<int> ok, std::string_view op) {
  // A status outside `ok` counts as a failure even when it is a 2xx. A 501 gets the text built
  // from `op`, for example "LDAPVerify: meta server has not configured meta.ldap-allowed = true".
  return AnswerRule{
      std::move(ok),
      {{501, errors::Errorf("{}: meta server has not configured meta.ldap-allowed = true", op)}}};
}

struct LDAPConfigAnswer {
  std::string Original;
  template <class B>
  void Bind(B& b) {
    b.Field("original", Original);
  }
};

}  // namespace

errors::Error Client::SetLDAPConfig(const std::string& toml) {
  const AnswerRule rule = LDAPRule({200, 204}, "SetLDAPConfig");
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, postForm("/ldap/v1/config", {{"config", toml}}));
    return Judge(r, rule);
  });
}

errors::Result<std::string> Client::GetLDAPConfig() {
  const AnswerRule rule = LDAPRule({200}, "GetLDAPConfig");
  // Declared outside the lambda so that the value decoded by the successful attempt outlives the
  // retry loop.
  LDAPConfigAnswer answer;
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, get("/ldap/v1/config"));
    // The status rule outranks decoding: a 501 with an empty body reports the LDAP text and not a
    // JSON error.
    return Judge(r, rule, DecodeInto(r, answer));
  }));
  return answer.Original;
}

errors::Result<std::string> Client::LDAPVerify(const std::string& toml, const std::string& username,
                                               const std::string& password) {
  Values form;
  if (!toml.empty()) form["config"] = toml;
  // The credentials go out as a pair or not at all: a user name without a password is dropped
  // silently, as is a password without a user name.
  if (!username.empty() && !password.empty()) {
    form["username"] = username;
    form["password"] = password;
  }
  // Sent once, without retryWithBackoff, so a failure reaches the caller without an "operation
  // ..." prefix.
  RZ_ASSIGN_OR_RETURN(auto r, postForm("/ldap/v1/verify", form));
  RZ_RETURN_IF_ERROR(Judge(r, LDAPRule({200}, "LDAPVerify")));
  // The answer is returned as raw text; nothing here parses it.
  return std::move(r.body);
}

errors::Error Client::LDAPCachePurge() {
  const AnswerRule rule = LDAPRule({204}, "LDAPCachePurge");
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, postForm("/ldap/v1/cache-purge", {}));
    return Judge(r, rule);
  });
}

errors::Error Client::StartLDAPCacheWarm() {
  RZ_ASSIGN_OR_RETURN(auto r, postForm("/ldap/v1/cache-warm", {}));
  return Judge(r, LDAPRule({201}, "StartLDAPCacheWarm"));
}

errors::Error Client::CancelLDAPCacheWarm() {
  // Starting and cancelling share one path. The form field cancel=1 tells them apart, and success
  // is 204 here against 201 for a start.
  RZ_ASSIGN_OR_RETURN(auto r, postForm("/ldap/v1/cache-warm", {{"cancel", "1"}}));
  return Judge(r, LDAPRule({204}, "CancelLDAPCacheWarm"));
}

errors::Result<std::string> Client::LDAPCacheWarmStatus() {
  RZ_ASSIGN_OR_RETURN(auto r, get("/ldap/v1/cache-warm"));
  // Each value in the answer must be a string, so {"status":1} fails to decode.
  std::map<std::string, std::string> answer;
  RZ_RETURN_IF_ERROR(Judge(r, LDAPRule({200}, "LDAPCacheWarmStatus"), DecodeInto(r, answer)));
  // An answer without a "status" key yields an empty string, not an error.
  return answer["status"];
}

}  // namespace rivezara::meta::control
