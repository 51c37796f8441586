// Shard status, snapshot download and restore upload against a data node's TCP interface.
#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "meta/control/client.h"
#include "platform/fmt/fmt.h"
#include "platform/time/duration.h"
#include "rpc/dialer.h"
#include "rpc/internal/messages.h"
#include "rpc/pool.h"
#include "rpc/wrappers.h"
#include "tsdb/errors.h"

namespace rivezara::meta::control {
namespace {

// Large enough that a loopback stream is not held back by the number of system calls.
constexpr size_t kStreamBuffer = 256 * 1024;

// Copies up to `limit` bytes (negative: until the end of `src`) through `buf`, which is not
// empty; the count copied.
errors::Result<int64_t> pump(io::Writer& dst, io::Reader& src, int64_t limit, std::span<char> buf) {
  int64_t total = 0;
  while (limit < 0 || total < limit) {
    size_t want = buf.size();
    if (limit >= 0) want = static_cast<size_t>(std::min<int64_t>(want, limit - total));
    RZ_ASSIGN_OR_RETURN(size_t n, src.Read(buf.first(want)));
    if (n == 0) break;
    RZ_RETURN_IF_ERROR(dst.Write(std::string_view(buf.data(), n)));
    total += static_cast<int64_t>(n);
  }
  return total;
}

// The same through a buffer of its own, whose bytes are only read after a read filled them.
errors::Result<int64_t> pump(io::Writer& dst, io::Reader& src, int64_t limit) {
  const auto buf = std::make_unique_for_overwrite<char[]>(kStreamBuffer);
  return pump(dst, src, limit, {buf.get(), kStreamBuffer});
}

// A node's error arrives as text, quoted up to NodeText's bound. One that ends in the
// storage layer's "shard not found" takes that error's identity here, the one place where
// the text is looked at, so that callers recognise it with Is.
errors::Error NodeError(std::string_view what, const errors::Error& remote) {
  std::string text = fmt::format("{}: {}", what, NodeText(remote.Text()));
  if (remote.Text().ends_with(tsdb::ErrShardNotFound.Text())) {
    return errors::Error::Wrap(std::move(text), tsdb::ErrShardNotFound);
  }
  return errors::Error::Wrap(std::move(text), remote);
}

// A raw connection whose every read and write must move a byte within `limit`; the
// connection is closed when this goes.
class RawTransfer : public io::ReadWriter {
 public:
  RawTransfer(std::unique_ptr<net::Conn> conn, std::string addr, time::Duration limit)
      : conn_(std::move(conn)), addr_(std::move(addr)), limit_(limit) {}
  ~RawTransfer() override { (void)conn_->Close(); }

  errors::Result<size_t> Read(std::span<char> buf) override {
    RZ_RETURN_IF_ERROR(arm());
    errors::Result<size_t> n = conn_->Read(buf);
    if (!n.ok()) return judge(n.error());
    return n;
  }
  errors::Error Write(std::string_view data) override {
    RZ_RETURN_IF_ERROR(arm());
    return judge(conn_->Write(data));
  }

 private:
  errors::Error arm() {
    return conn_->SetDeadline(std::chrono::steady_clock::now() + std::chrono::nanoseconds(limit_));
  }
  errors::Error judge(errors::Error err) const {
    if (!err.Is(net::ErrDeadlineExceeded)) return err;
    return errors::Error::Wrap(fmt::format("no data moved for {} on the connection to data node {}",
                                           time::FormatDuration(limit_), addr_),
                               err);
  }

  std::unique_ptr<net::Conn> conn_;
  std::string addr_;
  time::Duration limit_;
};

}  // namespace

errors::Error Client::callPooled(const std::string& addr, uint8_t code,
                                 const tlv::Marshaler& request, tlv::Unmarshaler& reply) {
  return pool_->Call(addr, code, request, reply,
                     {rpc::WithCallTimeout(std::chrono::nanoseconds(pooledCallLimit_))});
}

errors::Result<std::unique_ptr<net::Conn>> Client::dialRaw(const std::string& addr) const {
  return rpc::DialTimeout(addr, rpc::DefaultDialTimeout, useTLS_ ? &*tls_ : nullptr);
}

errors::Result<control::ShardStatus> Client::ShardStatus(const std::string& addr,
                                                         uint64_t shardID) {
  rpc::ShardStatusRequest req;
  req.ShardID = shardID;
  rpc::ShardStatusResponse resp;
  RZ_RETURN_IF_ERROR(callPooled(addr, rpc::ShardStatusRequestMessage, req, resp));
  if (resp.Err) return NodeError("shard status", resp.Err);
  return control::ShardStatus{shardID, resp.LastModified, resp.Size};
}

errors::Error Client::BackupShard(const std::string& addr, uint64_t shardID, io::Writer& w,
                                  uint64_t* announced) {
  rpc::CreateShardSnapshotResponse snapshot;
  RZ_RETURN_IF_ERROR(retryWithBackoff([&]() -> errors::Error {
    rpc::CreateShardSnapshotRequest req;
    req.ShardID = shardID;
    rpc::CreateShardSnapshotResponse resp;
    RZ_RETURN_IF_ERROR(callPooled(addr, rpc::CreateShardSnapshotRequestMessage, req, resp));
    if (resp.Err) return NodeError("create snapshot", resp.Err);
    snapshot = std::move(resp);
    return {};
  }));

  if (announced != nullptr) *announced = snapshot.Size;
  RZ_ASSIGN_OR_RETURN(std::unique_ptr<net::Conn> conn, dialRaw(addr));
  RawTransfer raw(std::move(conn), addr, rawInactivityLimit_);
  rpc::DownloadShardSnapshotRequest req;
  req.ShardID = shardID;
  req.Path = snapshot.Path;
  if (errors::Error err = tlv::EncodeTLV(raw, rpc::DownloadShardSnapshotRequestMessage, req)) {
    return errors::Errorf("marshal binary: {}", err);
  }
  RZ_ASSIGN_OR_RETURN(const int64_t received, pump(w, raw, -1));
  // Over plain TCP a connection cut on the way ends like a whole stream; the size the node
  // announced tells them apart. More bytes than announced are the caller's to judge.
  if (snapshot.Size > 0 && static_cast<uint64_t>(received) < snapshot.Size) {
    return errors::Error::Wrap(
        fmt::format("snapshot cut short: the data node announced {} bytes, {} bytes arrived",
                    snapshot.Size, received),
        io::ErrUnexpectedEOF);
  }
  return {};
}

errors::Error Client::RestoreShard(const std::string& addr, const std::string& db,
                                   const std::string& rp, uint64_t shardID, int64_t size,
                                   io::Reader& r) {
  return RestoreShard(addr, db, rp, shardID, size, r, {});
}

errors::Error Client::RestoreShard(const std::string& addr, const std::string& db,
                                   const std::string& rp, uint64_t shardID, int64_t size,
                                   io::Reader& r, std::span<char> buffer) {
  // A negative length would promise the node 2^64 bytes and copy to the end of `r`.
  if (size < 0) return errors::Errorf("restore shard: negative size {}", size);
  rpc::RestoreShardRequest req;
  req.Database = db;
  req.Policy = rp;
  req.ShardID = shardID;
  req.Size = static_cast<uint64_t>(size);
  RZ_ASSIGN_OR_RETURN(std::unique_ptr<net::Conn> conn, dialRaw(addr));
  RawTransfer raw(std::move(conn), addr, rawInactivityLimit_);

  if (errors::Error err = tlv::EncodeTLV(raw, rpc::RestoreShardRequestMessage, req)) {
    return errors::Errorf("marshal binary: {}", err);
  }
  errors::Result<int64_t> sent = buffer.empty() ? pump(raw, r, size) : pump(raw, r, size, buffer);
  if (!sent.ok()) {
    return errors::Error::Wrap(fmt::format("write shard: {}", sent.error()), sent.error());
  }
  if (*sent < size) return errors::Errorf("write shard: {}", io::ErrEOF);
  rpc::RestoreShardResponse resp;
  if (errors::Result<uint8_t> t = tlv::DecodeTLV(raw, resp); !t.ok()) {
    return errors::Error::Wrap(fmt::format("unmarshal binary: {}", t.error()), t.error());
  }
  if (resp.Err) return NodeError("restore shard", resp.Err);
  return {};
}

}  // namespace rivezara::meta::control
