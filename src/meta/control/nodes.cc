// Membership and status: add, remove and re-address nodes, leave, list, status, ping,
// lease.
#include <string>

#include "meta/control/answer.h"
#include "meta/control/client.h"

namespace rivezara::meta::control {
namespace {

// Covers 500 to 599 inclusive. The rules below that use it end the retries on such a status
// instead of trying again.
bool ServerFailure(const Error& e) { return e.Code >= 500 && e.Code <= 599; }

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

errors::Result<DataNode> Client::AddDataNode(const std::string& addr) {
  if (addr.empty()) return ErrTCPAddressMissing;
  DataNode node;
  // The third member picks the failures that end the retries. A 403 or a 5xx returns after one
  // request, while a 404 or 409 is tried again until the timeout.
  const AnswerRule rule{
      {200}, {}, [](const Error& e) { return e.Code == 403 || ServerFailure(e); }};
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, postForm("/add-data", {{"addr", addr}}));
    return Judge(r, rule, DecodeInto(r, node));
  }));
  return node;
}

errors::Result<MetaNode> Client::AddMetaNode(const std::string& httpAddr) {
  if (httpAddr.empty()) return ErrHTTPAddressMissing;
  MetaNode node;
  // Wider than the rule for data nodes: each status from 400 to 599 is final, so a 409 ends at
  // once, whereas a 302 is still retried.
  const AnswerRule rule{{200}, {}, [](const Error& e) { return e.Code >= 400 && e.Code <= 599; }};
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, postForm("/join", {{"addr", httpAddr}}));
    return Judge(r, rule, DecodeInto(r, node));
  }));
  return node;
}

errors::Error Client::LeaveCluster() {
  return retryWithBackoff([&]() -> errors::Error {
    // The request carries neither a body nor a content type. The answer's body is not decoded, so
    // whatever comes with a 200 or 204 is ignored.
    RZ_ASSIGN_OR_RETURN(auto r, do_("POST", "", "/leave", {}, "", std::nullopt));
    return Judge(r, {{200, 204}});
  });
}

errors::Result<control::Lease> Client::Lease(const std::string& name, int64_t nodeID) {
  if (name.empty()) return ErrLeaseNameMissing;
  // Qualified because inside this class the plain name Lease finds the method and not the record.
  control::Lease lease;
  // A 409 becomes ErrLeaseConflict whatever message the body holds. It is not final: the request
  // is repeated, and the caller sees the conflict inside a timeout error if the lease stays taken.
  const AnswerRule rule{{200}, {{409, ErrLeaseConflict}}};
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r,
                        get("/lease", {{"name", name}, {"nodeid", std::to_string(nodeID)}}));
    return Judge(r, rule, DecodeInto(r, lease));
  }));
  return lease;
}

errors::Result<std::string> Client::Ping(bool all) {
  Node node;
  Values query;
  // The key is left out unless `all` is set; all=false is not sent.
  if (all) query["all"] = "true";
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, get("/ping", query));
    return Judge(r, {{200}}, DecodeInto(r, node));
  }));
  // The whole node record is decoded, but only its address is returned.
  return node.Addr;
}

// Data and meta nodes are removed alike; a data node's form names it "addr" and carries
// an empty "tcpAddr".
errors::Error Client::RemoveDataNode(const std::string& addr, bool force) {
  if (addr.empty()) return ErrAddressMissing;
  const Values form{{"addr", addr}, {"force", Bool(force)}, {"tcpAddr", ""}};
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, postForm("/remove-data", form));
    // No failure is final under this rule, so even a 500 is retried until the timeout.
    return Judge(r, {{200, 204}});
  });
}

errors::Error Client::RemoveMetaNode(const std::string& httpAddr, const std::string& tcpAddr,
                                     bool force) {
  // Only the HTTP address is required; an empty tcpAddr is sent as it is.
  if (httpAddr.empty()) return ErrHTTPAddressMissing;
  const Values form{{"force", Bool(force)}, {"httpAddr", httpAddr}, {"tcpAddr", tcpAddr}};
  return retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, postForm("/remove", form));
    return Judge(r, {{200, 204}});
  });
}

errors::Result<Cluster> Client::ShowCluster() {
  Cluster cluster;
  // A 204 is a failure here, not an empty listing: it turns into ErrEmptyCluster and is retried.
  const AnswerRule rule{{200}, {{204, ErrEmptyCluster}}};
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r, get("/show-cluster"));
    return Judge(r, rule, DecodeInto(r, cluster));
  }));
  return cluster;
}

// An empty httpAddr is allowed and asks the meta node the client already talks to.
errors::Result<MetaNodeStatus> Client::Status(const std::string& httpAddr) {
  MetaNodeStatus status;
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r,
                        do_("GET", httpAddr, "/status", {}, "application/json", std::nullopt));
    return Judge(r, {{200}}, DecodeInto(r, status));
  }));
  return status;
}

errors::Result<control::DataNodeStatus> Client::DataNodeStatus(const std::string& httpAddr) {
  // Required, unlike in Status: both use the path /status, and an empty address would send the
  // request to the meta node.
  if (httpAddr.empty()) return errors::Error::New("httpAddr is required");
  control::DataNodeStatus status;
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r,
                        do_("GET", httpAddr, "/status", {}, "application/json", std::nullopt));
    return Judge(r, {{200}}, DecodeInto(r, status));
  }));
  return status;
}

errors::Result<DataNode> Client::UpdateDataNode(const std::string& oldAddr,
                                                const std::string& newAddr) {
  // Both addresses share one error, so the text does not tell which of them was empty.
  if (oldAddr.empty() || newAddr.empty()) return ErrAddressMissing;
  DataNode node;
  // Besides a 5xx, a message containing "required" is final. The search is case-sensitive:
  // "oldAddr is required" with a 400 ends at once, while "Required field" is retried.
  const AnswerRule rule{{200}, {}, [](const Error& e) {
                          return ServerFailure(e) ||
                                 e.Message.find("required") != std::string::npos;
                        }};
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    RZ_ASSIGN_OR_RETURN(auto r,
                        postForm("/update-data", {{"newAddr", newAddr}, {"oldAddr", oldAddr}}));
    return Judge(r, rule, DecodeInto(r, node));
  }));
  return node;
}

}  // namespace rivezara::meta::control
