// The client of the meta nodes' HTTP control interface.
//
// Every operation is retried, fatal or once. A retried operation runs attempts through
// retryWithBackoff until one succeeds, one fails fatally (FatalError, returned at once),
// one meets a certificate that does not verify (returned at once) or the deadline passes
// (TimeoutError around the last failure); before attempt n+1 it waits the smaller of 20^n ms and a
// third of the time-out. A once operation makes one request and returns its error unchanged. Each
// request is bounded by the time left before the operation's deadline (the whole time-out for a
// once operation).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logger/logger.h"
#include "meta/control/errors.h"
#include "meta/control/permission.h"
#include "meta/control/records.h"
#include "platform/errors/result.h"
#include "platform/http/client.h"
#include "platform/io/copy.h"
#include "platform/io/io.h"
#include "platform/net/conn.h"
#include "platform/net/tls.h"
#include "platform/time/duration.h"

namespace rivezara::rpc {
class ConnPool;
}  // namespace rivezara::rpc
namespace rivezara::tlv {
class Marshaler;
class Unmarshaler;
}  // namespace rivezara::tlv

namespace rivezara::meta::control {

enum AuthType : int { NoAuth = 0, BasicAuth = 1, BearerAuth = 2 };

inline constexpr time::Duration DefaultTimeout = 10 * time::Second;
inline constexpr time::Duration DefaultBackoffCap = 3333333333;
inline constexpr int MaxClientRedirects = 5;
// The most bytes an answer of the control interface may have, header included; the 200
// answers of the metadata snapshot and of a restore, whose size the cluster decides, have
// none.
inline constexpr size_t MaxAnswerBytes = io::MaxDocumentBytes;
// How long a raw shard transfer may go without a byte moving either way before it fails.
inline constexpr time::Duration DefaultRawInactivityLimit = 10 * time::Minute;
// How long a pooled request to a data node (a shard's status, a snapshot) may wait for
// its answer, both exchanges of the call together, before it fails: the session's
// keep-alive finds a node that went away, not one whose handler is stuck.
inline constexpr time::Duration DefaultPooledCallLimit = 10 * time::Minute;

// Form values and query parameters: one value per key, keys in ascending order.
using Values = std::map<std::string, std::string>;

class Client;
using ClientOption = std::function<void(Client&)>;

ClientOption UseAuth(AuthType type, std::string username, std::string password, std::string secret);
// With useTLS, requests use https and the settings (defaults when none), verifying
// certificates and host names unless skip is set.
ClientOption WithTLS(std::optional<net::TlsSettings> settings, bool useTLS, bool skip);
// The deadline of one retried operation; the back-off cap is a third of it and the wait
// for an answer's header at most this long.
ClientOption WithTimeout(time::Duration d);
// The loggers for normal output (kept, never written by the client) and for the retry
// messages; both discard everything by default.
ClientOption WithOutputLogger(logger::Logger logger);
ClientOption WithErrorLogger(logger::Logger logger);
// Replaces DefaultRawInactivityLimit; tests use it to see the limit act quickly.
ClientOption WithRawInactivityLimit(time::Duration d);
// Replaces DefaultPooledCallLimit; tests use it to see the limit act quickly.
ClientOption WithPooledCallLimit(time::Duration d);

// The client for the meta node at `addr` (host:port).
std::unique_ptr<Client> NewClient(std::string addr, const std::vector<ClientOption>& options = {});

class Client {
 public:
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Closes the pool of data-node sessions.
  errors::Error Close();
  // A bearer token like those of the requests, expiring `expiration` from now.
  errors::Result<std::string> Token(time::Duration expiration) const;

  const std::string& Addr() const { return metaBind_; }
  bool UseTLS() const { return useTLS_; }
  bool SkipTLS() const { return skipTLS_; }
  const std::optional<net::TlsSettings>& TLS() const { return tls_; }
  time::Duration Timeout() const { return timeout_; }
  time::Duration BackoffCap() const { return backoffCap_; }
  AuthType Auth() const { return authType_; }
  const logger::Logger& OutputLogger() const { return outputLogger_; }
  const http::Client& HTTPClient() const { return client_; }
  // The pool of data-node sessions.
  rpc::ConnPool& Pool() const { return *pool_; }

  // Membership and status.
  errors::Result<DataNode> AddDataNode(const std::string& addr);
  errors::Result<MetaNode> AddMetaNode(const std::string& httpAddr);
  errors::Error LeaveCluster();
  errors::Result<control::Lease> Lease(const std::string& name, int64_t nodeID);
  errors::Result<std::string> Ping(bool all);
  errors::Error RemoveDataNode(const std::string& addr, bool force);
  errors::Error RemoveMetaNode(const std::string& httpAddr, const std::string& tcpAddr, bool force);
  errors::Result<Cluster> ShowCluster();
  errors::Result<MetaNodeStatus> Status(const std::string& httpAddr);
  errors::Result<control::DataNodeStatus> DataNodeStatus(const std::string& httpAddr);
  errors::Result<DataNode> UpdateDataNode(const std::string& oldAddr, const std::string& newAddr);

  // Shards. Beside their error, the two listings return the rows of the last answer that
  // decoded in full (a 206 one included); a failed decoding leaves the rows as they were.
  errors::Error CopyShard(const std::string& srcAddr, const std::string& destAddr,
                          uint64_t shardID);
  errors::Error CopyShardStatus(std::vector<control::CopyShardStatus>& out);
  errors::Error ShowShards(std::vector<Shard>& out);
  errors::Error KillCopyShard(const std::string& srcAddr, const std::string& destAddr,
                              uint64_t shardID);
  errors::Error RemoveShard(const std::string& srcAddr, uint64_t shardID);
  errors::Error TruncateShards(time::Duration delay);

  // The cluster metadata snapshot, and its restore. `out` holds the last answer's body.
  errors::Error GetSnapshot(std::string& out);
  errors::Error RestoreMeta(const RestoreMetaOptions& opts, std::string& out);

  // Shard transfer with the data node at `addr`. The status is one pooled call; a backup
  // asks for a snapshot through the pool (retried), then reads the snapshot stream from a
  // raw connection after one request frame until the node closes it; a restore sends one
  // request frame and exactly `size` bytes of `r` on a raw connection and reads one reply
  // frame. A pooled call fails once it has waited the pooled call limit for its answer; a
  // raw connection fails, with an error naming the node, once no byte has moved on it for
  // the raw inactivity limit.
  errors::Result<control::ShardStatus> ShardStatus(const std::string& addr, uint64_t shardID);
  // A stream that ends before the size the node gave for its snapshot, when that size is
  // above 0, fails with "snapshot cut short: the data node announced N bytes, M bytes
  // arrived" (Is io::ErrUnexpectedEOF). Over TLS, one that ends without the node's closing
  // alert fails with its read's error ("... tls: unexpected EOF"), whatever the size. The
  // bytes that came are in `w` either way. Over plain TCP without a size, a stream cut on
  // the way cannot be told from a whole one. `announced`, when given, receives the size the
  // node gave.
  errors::Error BackupShard(const std::string& addr, uint64_t shardID, io::Writer& w,
                            uint64_t* announced = nullptr);
  // A negative `size` is refused before anything is sent.
  errors::Error RestoreShard(const std::string& addr, const std::string& db, const std::string& rp,
                             uint64_t shardID, int64_t size, io::Reader& r);
  // The same, copying through `buffer`, the caller's, rather than a buffer of 256 KiB of
  // its own, so that a run of uploads makes one; an empty `buffer` stands for none.
  errors::Error RestoreShard(const std::string& addr, const std::string& db, const std::string& rp,
                             uint64_t shardID, int64_t size, io::Reader& r, std::span<char> buffer);

  // LDAP and anti-entropy.
  errors::Error SetLDAPConfig(const std::string& toml);
  errors::Result<std::string> GetLDAPConfig();
  errors::Result<std::string> LDAPVerify(const std::string& toml, const std::string& username,
                                         const std::string& password);
  errors::Error LDAPCachePurge();
  errors::Error StartLDAPCacheWarm();
  errors::Error CancelLDAPCacheWarm();
  errors::Result<std::string> LDAPCacheWarmStatus();
  errors::Result<EntropyStatus> ShowEntropy();
  errors::Error RepairEntropy(const std::string& id);
  errors::Error CancelRepairEntropy(const std::string& id);

  // Users and access control.
  errors::Result<std::vector<User>> Users(const std::string& name);
  errors::Result<control::ACL> ACL();
  errors::Result<std::vector<Restriction>> Restrictions();
  errors::Result<Restriction> CreateRestriction(const Restriction& r);
  errors::Result<Restriction> UpdateRestriction(const Restriction& r);
  errors::Error DeleteRestriction(const Restriction& r);
  errors::Result<std::vector<Grant>> Grants();
  errors::Result<Grant> CreateGrant(const Grant& g);
  errors::Result<Grant> UpdateGrant(const Grant& g);
  errors::Error DeleteGrant(const Grant& g);

 private:
  friend std::unique_ptr<Client> NewClient(std::string, const std::vector<ClientOption>&);
  friend ClientOption UseAuth(AuthType, std::string, std::string, std::string);
  friend ClientOption WithTLS(std::optional<net::TlsSettings>, bool, bool);
  friend ClientOption WithTimeout(time::Duration);
  friend ClientOption WithOutputLogger(logger::Logger);
  friend ClientOption WithErrorLogger(logger::Logger);
  friend ClientOption WithRawInactivityLimit(time::Duration);
  friend ClientOption WithPooledCallLimit(time::Duration);

  explicit Client(std::string addr);

  void setRedirectClient();
  errors::Error checkRedirect(http::Request& next, const std::vector<http::Request>& via) const;
  errors::Error setAuth(http::Request& request) const;
  // One request; host "" means the client's meta node; an empty content type sends none.
  // Every answer is limited to MaxAnswerBytes, but one whose status is `unlimitedStatus`
  // (0: none).
  errors::Result<http::Response> do_(std::string_view method, std::string_view host,
                                     std::string_view path, const Values& query,
                                     std::string_view contentType, std::optional<std::string> body,
                                     int unlimitedStatus = 0);
  errors::Result<http::Response> get(std::string_view path, const Values& query = {});
  errors::Result<http::Response> postForm(std::string_view path, const Values& form);
  errors::Error retryWithBackoff(const std::function<errors::Error()>& attempt);
  errors::Error repairRequest(std::string_view path, const std::string& id);
  template <class T>
  errors::Error getOnce(std::string_view path, T& answer);
  template <class T>
  errors::Result<T> sendRecord(std::string_view method, std::string_view path, const T& record);
  errors::Error deleteOnce(std::string_view path);
  // One pooled call to the data node at `addr`, bounded by the pooled call limit.
  errors::Error callPooled(const std::string& addr, uint8_t code, const tlv::Marshaler& request,
                           tlv::Unmarshaler& reply);
  // A raw data-node connection with the client's TLS settings.
  errors::Result<std::unique_ptr<net::Conn>> dialRaw(const std::string& addr) const;

  http::Client client_;
  std::unique_ptr<rpc::ConnPool> pool_;
  std::string metaBind_;
  bool useTLS_ = false;
  std::optional<net::TlsSettings> tls_;
  bool skipTLS_ = false;
  time::Duration timeout_ = DefaultTimeout;
  time::Duration backoffCap_ = DefaultBackoffCap;
  time::Duration rawInactivityLimit_ = DefaultRawInactivityLimit;
  time::Duration pooledCallLimit_ = DefaultPooledCallLimit;
  AuthType authType_ = NoAuth;
  std::string username_;
  std::string password_;
  std::string secret_;
  logger::Logger outputLogger_;
  logger::Logger errorLogger_;
  // The deadline of the retried operation under way; none outside one.
  std::optional<net::Deadline> deadline_;
};

}  // namespace rivezara::meta::control
