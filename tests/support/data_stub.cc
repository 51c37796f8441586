#include "tests/support/data_stub.h"

#include <sys/socket.h>

#include <algorithm>

#include "platform/io/adapters.h"
#include "platform/io/copy.h"
#include "platform/net/socket.h"
#include "rpc/internal/messages.h"
#include "rpc/test_node.h"
#include "rpc/wrappers.h"
#include "tlv/tlv.h"

namespace rivezara::tests {

struct DataStub::Impl {
  mutable std::mutex mu;
  std::map<uint64_t, StubShard> shards;
  std::map<std::string, uint64_t> snapshots;  // path -> shard id
  std::vector<std::string> requests;
  std::vector<StubRestore> restores;
  std::vector<StubRestore> short_uploads;
  std::string restore_error;
  bool discard = false;
  int next_snapshot = 0;

  std::optional<tlv::Frame> Serve(const tlv::Frame& request);
  void ServeRaw(net::Conn& conn);
  void Download(net::Conn& conn, const tlv::Frame& frame);
  void Restore(net::Conn& conn, const tlv::Frame& frame);
  void RecordShortUpload(StubRestore got);
};

namespace {

std::optional<tlv::Frame> Reply(uint8_t type, const tlv::Marshaler& m) {
  errors::Result<std::string> bytes = m.MarshalBinary();
  if (!bytes.ok()) return std::nullopt;
  return tlv::Frame{type, std::move(bytes).value()};
}

// Makes the kernel answer with a reset when the connection closes: a node that died.
struct SocketAccess : net::SocketConn {
  static void ResetOnClose(net::Conn& conn) {
    auto* sc = dynamic_cast<net::SocketConn*>(&conn);
    if (sc == nullptr) return;
    std::unique_ptr<net::Socket> net::SocketConn::*socket = &SocketAccess::socket_;
    linger l{1, 0};
    ::setsockopt((sc->*socket)->fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
};

// Forwards at most `limit` bytes, then fails, so a stream stops where a node would die.
class LimitedWriter : public io::Writer {
 public:
  LimitedWriter(io::Writer& out, size_t limit) : out_(out), left_(limit) {}
  errors::Error Write(std::string_view data) override {
    size_t n = std::min(left_, data.size());
    left_ -= n;
    RZ_RETURN_IF_ERROR(out_.Write(data.substr(0, n)));
    return n < data.size() ? io::ErrClosedPipe : errors::Error();
  }

 private:
  io::Writer& out_;
  size_t left_;
};

class DiscardWriter : public io::Writer {
 public:
  errors::Error Write(std::string_view) override { return {}; }
};

}  // namespace

std::optional<tlv::Frame> DataStub::Impl::Serve(const tlv::Frame& request) {
  std::lock_guard lock(mu);
  if (request.type == rpc::ShardStatusRequestMessage) {
    rpc::ShardStatusRequest req;
    if (req.UnmarshalBinary(request.value)) return std::nullopt;
    requests.push_back("status " + std::to_string(req.ShardID));
    rpc::ShardStatusResponse resp;
    auto it = shards.find(req.ShardID);
    if (it == shards.end()) {
      resp.Err = errors::Error::New("shard not found");
    } else if (!it->second.status_error.empty()) {
      resp.Err = errors::Error::New(it->second.status_error);
    } else {
      resp.Size = it->second.data.size();
      resp.LastModified = it->second.last_modified;
    }
    return Reply(rpc::ShardStatusResponseMessage, resp);
  }
  if (request.type == rpc::CreateShardSnapshotRequestMessage) {
    rpc::CreateShardSnapshotRequest req;
    if (req.UnmarshalBinary(request.value)) return std::nullopt;
    requests.push_back("snapshot " + std::to_string(req.ShardID));
    rpc::CreateShardSnapshotResponse resp;
    auto it = shards.find(req.ShardID);
    if (it == shards.end()) {
      resp.Err = errors::Error::New("shard not found");
    } else if (!it->second.snapshot_error.empty()) {
      resp.Err = errors::Error::New(it->second.snapshot_error);
    } else {
      resp.Path =
          "/snapshots/" + std::to_string(req.ShardID) + "-" + std::to_string(++next_snapshot);
      resp.Size = it->second.announced.value_or(it->second.data.size());
      snapshots[resp.Path] = req.ShardID;
    }
    return Reply(rpc::CreateShardSnapshotResponseMessage, resp);
  }
  return std::nullopt;
}

void DataStub::Impl::ServeRaw(net::Conn& conn) {
  errors::Result<tlv::Frame> frame = tlv::ReadTLV(conn);
  if (!frame.ok()) return;
  if (frame->type == rpc::DownloadShardSnapshotRequestMessage) return Download(conn, *frame);
  if (frame->type == rpc::RestoreShardRequestMessage) return Restore(conn, *frame);
}

void DataStub::Impl::Download(net::Conn& conn, const tlv::Frame& frame) {
  rpc::DownloadShardSnapshotRequest req;
  if (req.UnmarshalBinary(frame.value)) return;
  StubShard shard;
  {
    std::lock_guard lock(mu);
    requests.push_back("download " + std::to_string(req.ShardID) + " " + req.Path);
    auto snap = snapshots.find(req.Path);
    if (snap == snapshots.end() || snap->second != req.ShardID) return;
    auto it = shards.find(req.ShardID);
    if (it == shards.end()) return;
    shard = it->second;
  }
  if (shard.die_after) {
    LimitedWriter limited(conn, *shard.die_after);
    if (shard.source) {
      (void)shard.source(limited);
    } else {
      (void)limited.Write(shard.data);
    }
    SocketAccess::ResetOnClose(conn);
    return;
  }
  if (shard.source) {
    (void)shard.source(conn);
  } else {
    (void)conn.Write(shard.data);
  }
}

void DataStub::Impl::Restore(net::Conn& conn, const tlv::Frame& frame) {
  rpc::RestoreShardRequest req;
  if (req.UnmarshalBinary(frame.value)) return;
  StubRestore got{req.Database, req.Policy, req.ShardID, req.Size, {}};
  bool discard;
  {
    std::lock_guard lock(mu);
    discard = this->discard;
  }
  io::StringWriter kept;
  DiscardWriter dropped;
  io::Writer& sink = discard ? static_cast<io::Writer&>(dropped) : kept;
  const bool whole = !io::CopyN(sink, conn, static_cast<int64_t>(req.Size));
  got.data = kept.str();
  if (!whole) return RecordShortUpload(std::move(got));
  rpc::RestoreShardResponse resp;
  {
    std::lock_guard lock(mu);
    requests.push_back("restore " + req.Database + " " + req.Policy + " " +
                       std::to_string(req.ShardID) + " " + std::to_string(req.Size));
    restores.push_back(std::move(got));
    if (!restore_error.empty()) resp.Err = errors::Error::New(restore_error);
  }
  if (auto reply = Reply(rpc::RestoreShardResponseMessage, resp)) {
    (void)tlv::WriteTLV(conn, reply->type, reply->value);
  }
}

void DataStub::Impl::RecordShortUpload(StubRestore got) {
  std::lock_guard lock(mu);
  short_uploads.push_back(std::move(got));
}

errors::Result<std::unique_ptr<DataStub>> DataStub::Start() {
  std::unique_ptr<DataStub> stub(new DataStub());
  stub->impl_ = std::make_shared<Impl>();
  rpc::TestNode::Options o;
  o.handler = [impl = stub->impl_](const tlv::Frame& f) { return impl->Serve(f); };
  o.raw = [impl = stub->impl_](net::Conn& c) { impl->ServeRaw(c); };
  RZ_ASSIGN_OR_RETURN(stub->node_, rpc::TestNode::Start(std::move(o)));
  return stub;
}

DataStub::~DataStub() = default;

const std::string& DataStub::Addr() const { return node_->Addr(); }

void DataStub::SetShard(uint64_t id, StubShard shard) {
  std::lock_guard lock(impl_->mu);
  impl_->shards[id] = std::move(shard);
}

void DataStub::RemoveShard(uint64_t id) {
  std::lock_guard lock(impl_->mu);
  impl_->shards.erase(id);
}

void DataStub::FailRestores(std::string error) {
  std::lock_guard lock(impl_->mu);
  impl_->restore_error = std::move(error);
}

void DataStub::DiscardRestores() {
  std::lock_guard lock(impl_->mu);
  impl_->discard = true;
}

std::vector<std::string> DataStub::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::vector<StubRestore> DataStub::Restores() const {
  std::lock_guard lock(impl_->mu);
  return impl_->restores;
}

std::vector<StubRestore> DataStub::ShortUploads() const {
  std::lock_guard lock(impl_->mu);
  return impl_->short_uploads;
}

}  // namespace rivezara::tests
