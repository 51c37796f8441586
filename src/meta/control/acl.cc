// Users and access control: restrictions and grants under "/rivezara/v2/acl/".
#include <string>

#include "meta/control/answer.h"
#include "meta/control/client.h"

namespace rivezara::meta::control {
namespace {

constexpr std::string_view kRestrictions = "/rivezara/v2/acl/restrictions";
constexpr std::string_view kGrants = "/rivezara/v2/acl/grants";

struct UsersAnswer {
  std::vector<User> Users;
  template <class B>
  void Bind(B& b) {
    b.Field("users", Users);
  }
};

struct ACLAnswer {
  // The type needs its namespace because the member has the same name and would otherwise hide it
  // inside the struct.
  control::ACL ACL;
  template <class B>
  void Bind(B& b) {
    b.Field("acl", ACL);
  }
};

struct RestrictionsAnswer {
  std::vector<Restriction> Restrictions;
  template <class B>
  void Bind(B& b) {
    b.Field("restrictions", Restrictions);
  }
};

struct GrantsAnswer {
  std::vector<Grant> Grants;
  template <class B>
  void Bind(B& b) {
    b.Field("grants", Grants);
  }
};

// For example, id 7 in kGrants gives "/rivezara/v2/acl/grants/7".
std::string ItemPath(std::string_view collection, int64_t id) {
  return std::string(collection) + "/" + std::to_string(id);
}

}  // namespace

// Fetches users by name, repeating the request through retryWithBackoff. A 404 counts as success
// and leaves the answer untouched, so an unknown name yields an empty list, not an error.
errors::Result<std::vector<User>> Client::Users(const std::string& name) {
  UsersAnswer answer;
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    // A failed request returns from the lambda, not from Users, so the retry helper gets to see
    // it.
    RZ_ASSIGN_OR_RETURN(auto r, get("/user", {{"name", name}}));
    if (r.status_code == 404) return {};
    return Judge(r, {{200}}, DecodeInto(r, answer));
  }));
  // A member of a local is not moved implicitly on return; without std::move the list would be
  // copied.
  return std::move(answer.Users);
}

// One GET; a 200 answer's wrapper record, else the status line.
template <class T>
errors::Error Client::getOnce(std::string_view path, T& answer) {
  // Unlike Users, this does not retry, and a 404 is an error like any other status except 200.
  RZ_ASSIGN_OR_RETURN(auto r, get(path));
  if (r.status_code != 200) return StatusLineError(r);
  return DecodeAnswer(r.body, answer);
}

errors::Result<control::ACL> Client::ACL() {
  ACLAnswer answer;
  RZ_RETURN_IF_ERROR(getOnce("/rivezara/v2/acl/", answer));
  return std::move(answer.ACL);
}

errors::Result<std::vector<Restriction>> Client::Restrictions() {
  RestrictionsAnswer answer;
  RZ_RETURN_IF_ERROR(getOnce(kRestrictions, answer));
  return std::move(answer.Restrictions);
}

errors::Result<std::vector<Grant>> Client::Grants() {
  GrantsAnswer answer;
  RZ_RETURN_IF_ERROR(getOnce(kGrants, answer));
  return std::move(answer.Grants);
}

// The record encoded, sent once; the one JSON value of a 200 answer, else the status line.
template <class T>
errors::Result<T> Client::sendRecord(std::string_view method, std::string_view path,
                                     const T& record) {
  // Encoding comes first, so a record that cannot be encoded sends nothing.
  RZ_ASSIGN_OR_RETURN(std::string body, json::Marshal(record));
  RZ_ASSIGN_OR_RETURN(auto r, do_(method, "", path, {}, "application/json", std::move(body)));
  if (r.status_code != 200) return StatusLineError(r);
  T answer;
  RZ_RETURN_IF_ERROR(BoundNodeText(json::Unmarshal(r.body, answer)));
  // The caller gets the record as the service answered it, not the one passed in.
  return answer;
}

// Sends no body and no content type. Only 200 counts as success; even a 204 comes back as an
// error.
errors::Error Client::deleteOnce(std::string_view path) {
  RZ_ASSIGN_OR_RETURN(auto r, do_("DELETE", "", path, {}, "", std::nullopt));
  return r.status_code == 200 ? errors::Error() : StatusLineError(r);
}

errors::Result<Restriction> Client::CreateRestriction(const Restriction& r) {
  return sendRecord("POST", kRestrictions, r);
}

// The ID picks the item through the path, while the whole record travels as the body, so r.ID must
// already name the restriction to change.
errors::Result<Restriction> Client::UpdateRestriction(const Restriction& r) {
  return sendRecord("PATCH", ItemPath(kRestrictions, r.ID), r);
}

// Only the ID is used; the other fields of r need not match what is stored.
errors::Error Client::DeleteRestriction(const Restriction& r) {
  return deleteOnce(ItemPath(kRestrictions, r.ID));
}

errors::Result<Grant> Client::CreateGrant(const Grant& g) { return sendRecord("POST", kGrants, g); }

// Works like UpdateRestriction: g.ID selects the grant and the result is the service's version of
// it.
errors::Result<Grant> Client::UpdateGrant(const Grant& g) {
  return sendRecord("PATCH", ItemPath(kGrants, g.ID), g);
}

// As with restrictions, g.ID alone decides what is deleted.
errors::Error Client::DeleteGrant(const Grant& g) { return deleteOnce(ItemPath(kGrants, g.ID)); }

}  // namespace rivezara::meta::control
