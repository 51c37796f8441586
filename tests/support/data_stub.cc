/*
 * Plays a data node that answers status, snapshot, download and restore calls from what a test has
 * set, and misbehaves on demand. The rpc::TestNode passes framed calls to Serve, raw ones to
 * ServeRaw and connections to Carrier, which may wrap them. These handlers share one Impl with the
 * public methods, and its mu guards that state, except for the gates, which have their own. A
 * download needs a path handed out by an earlier snapshot call. Carrier reads its settings once
 * per connection, so flooding, stalling and alertless closing must be set before the tool
 * connects.
 */
#include "tests/support/data_stub.h"

#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <set>

#include "mux/frame.h"
#include "platform/io/adapters.h"
#include "platform/io/copy.h"
#include "platform/net/socket_testing.h"
#include "rpc/internal/messages.h"
#include "rpc/test_node.h"
#include "rpc/wrappers.h"
#include "tlv/tlv.h"

namespace rivezara::tests {

// Holds stalled readers and held replies until it opens.
struct Gate {
  // The flag changes under mu, so a waiter that has just found it false cannot miss the
  // notification. Nothing closes a gate again: later waits pass straight through.
  void Open() {
    {
      std::lock_guard lock(mu);
      open = true;
    }
    cv.notify_all();
  }

  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
};

// Must be owned by a shared_ptr, since Carrier calls shared_from_this. The node's handlers and
// each AlertlessConn hold a reference, so the state outlives them.
struct DataStub::Impl : std::enable_shared_from_this<DataStub::Impl> {
  mutable std::mutex mu;
  std::map<uint64_t, StubShard> shards;
  std::map<std::string, uint64_t> snapshots;  // path -> shard id
  std::vector<std::string> requests;
  std::vector<StubRestore> restores;
  // Uploads that ended before their announced size; they appear neither in `restores` nor in
  // `requests`.
  std::vector<StubRestore> short_uploads;
  std::string restore_error;
  bool discard = false;
  int next_snapshot = 0;

  // Hostile behaviours of multiplexed connections.
  int flood_pings = 0;
  // Bytes a connection may read before it stalls; 0 stalls the first read, no value means no
  // stall.
  std::optional<size_t> stall_after;
  // Shared with the connections, which keep the gate they started with when a later
  // StallReadsAfter puts a new one here.
  std::shared_ptr<Gate> stall_gate;
  Gate held;  // opens on ReleaseHeld
  bool close_without_alert = false;
  bool drop_at_downloads = false;
  class AlertlessConn;
  // Plain pointers: the constructor and destructor of AlertlessConn add and remove them under mu.
  std::set<AlertlessConn*> alertless;  // the live ones
  void DropAlertless();

  std::optional<tlv::Frame> Serve(const tlv::Frame& request);
  // The reply, and whether it is to be held.
  std::optional<tlv::Frame> Answer(const tlv::Frame& request, bool& hold);
  std::unique_ptr<net::Conn> Carrier(std::unique_ptr<net::Conn> conn);
  void ServeRaw(net::Conn& conn);
  void Download(net::Conn& conn, const tlv::Frame& frame);
  void Restore(net::Conn& conn, const tlv::Frame& frame);
  void RecordShortUpload(StubRestore got);
};

namespace {

// A message that cannot be marshalled gives no reply, just as an unreadable request does.
std::optional<tlv::Frame> Reply(uint8_t type, const tlv::Marshaler& m) {
  errors::Result<std::string> bytes = m.MarshalBinary();
  if (!bytes.ok()) return std::nullopt;
  return tlv::Frame{type, std::move(bytes).value()};
}

// Makes the kernel answer with a reset when the connection closes: a node that died.
void ResetOnClose(net::Conn& conn) {
  // Lingering switched on with a time of 0 makes close discard unsent data and send a reset
  // instead of a FIN.
  const linger l{1, 0};
  net::SetSocketOption(conn, SO_LINGER, &l, sizeof l);
}

// Forwards at most `limit` bytes, then fails, so a stream stops where a node would die.
class LimitedWriter : public io::Writer {
 public:
  LimitedWriter(io::Writer& out, size_t limit) : out_(out), left_(limit) {}
  errors::Error Write(std::string_view data) override {
    // With a limit of 10,000 and two writes of 8,192 bytes, the first passes whole and the second
    // forwards 1,808 and fails. A write that exactly uses up the limit succeeds; the next one with
    // data fails.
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

// Passes everything on to the connection it wraps; the misbehaving ones below override
// what they change.
class ForwardingConn : public net::Conn {
 public:
  explicit ForwardingConn(std::unique_ptr<net::Conn> conn) : conn_(std::move(conn)) {}
  errors::Result<size_t> Read(std::span<char> buf) override { return conn_->Read(buf); }
  errors::Error Write(std::string_view data) override { return conn_->Write(data); }
  errors::Error Close() override { return conn_->Close(); }
  errors::Error SetDeadline(net::Deadline t) override { return conn_->SetDeadline(t); }
  errors::Error SetReadDeadline(net::Deadline t) override { return conn_->SetReadDeadline(t); }
  errors::Error SetWriteDeadline(net::Deadline t) override { return conn_->SetWriteDeadline(t); }
  std::string LocalAddr() const override { return conn_->LocalAddr(); }
  std::string RemoteAddr() const override { return conn_->RemoteAddr(); }
  void Shutdown() override { conn_->Shutdown(); }

 protected:
  // Lets a subclass reach the wrapped connection itself, as Drop does for its socket.
  net::Conn& inner() { return *conn_; }

 private:
  std::unique_ptr<net::Conn> conn_;
};

// A connection whose reads stop after a number of bytes until its gate opens or it is
// shut down.
class StallingConn : public ForwardingConn {
 public:
  StallingConn(std::unique_ptr<net::Conn> conn, size_t left, std::shared_ptr<Gate> gate)
      : ForwardingConn(std::move(conn)), left_(left), gate_(std::move(gate)) {}

  errors::Result<size_t> Read(std::span<char> buf) override {
    // Once the allowance is spent, every read waits here until the gate opens, then passes
    // unrestricted. Before that the buffer is trimmed: with 100 bytes left a 4,096-byte buffer
    // takes at most 100, and if 60 arrive, 40 remain.
    if (left_ == 0) {
      std::unique_lock lock(gate_->mu);
      gate_->cv.wait(lock, [&] { return gate_->open || shut_; });
      // Tested after the wait so that a shutdown wins even when the gate is open too.
      if (shut_) return net::ErrClosed;
    } else {
      buf = buf.first(std::min(buf.size(), left_));
    }
    auto n = ForwardingConn::Read(buf);
    // The test on left_ matters after the gate opens: left_ is then 0, and subtracting would wrap
    // it round to a huge allowance.
    if (n.ok() && left_ > 0) left_ -= *n;
    return n;
  }
  void Shutdown() override {
    {
      // Set under the gate's mu, which the waiting read holds while it tests the flag, so the
      // wake-up cannot be lost. All waiters are notified because connections can share the gate.
      std::lock_guard lock(gate_->mu);
      shut_ = true;
    }
    gate_->cv.notify_all();
    ForwardingConn::Shutdown();
  }

 private:
  size_t left_;  // the reading thread's own
  std::shared_ptr<Gate> gate_;
  bool shut_ = false;  // guarded by the gate's mu
};

}  // namespace

// A connection that ends without TLS's closing alert whoever ends it: its socket is shut
// down beneath the TLS session before the session could send one. Listed in its node's
// table while it lives, so that the node can drop it.
class DataStub::Impl::AlertlessConn : public ForwardingConn {
 public:
  AlertlessConn(std::unique_ptr<net::Conn> conn, std::shared_ptr<Impl> impl)
      : ForwardingConn(std::move(conn)), impl_(std::move(impl)) {
    std::lock_guard lock(impl_->mu);
    impl_->alertless.insert(this);
  }
  // Runs before the base class destroys the wrapped connection, so a listed pointer always has a
  // live socket beneath it. It locks mu, so a connection must not be destroyed by a thread that
  // holds mu.
  ~AlertlessConn() override {
    std::lock_guard lock(impl_->mu);
    impl_->alertless.erase(this);
  }
  // Ends the connection with a FIN alone.
  void Drop() { ::shutdown(net::SocketFd(inner()), SHUT_RDWR); }
  void Shutdown() override {
    Drop();
    ForwardingConn::Shutdown();
  }

 private:
  std::shared_ptr<Impl> impl_;
};

// Holding mu for the whole loop keeps a connection's destructor waiting, so no pointer dangles.
// Dropped connections stay listed until they are destroyed.
void DataStub::Impl::DropAlertless() {
  std::lock_guard lock(mu);
  for (AlertlessConn* c : alertless) c->Drop();
}

std::unique_ptr<net::Conn> DataStub::Impl::Carrier(std::unique_ptr<net::Conn> conn) {
  int pings;
  std::optional<size_t> stall;
  std::shared_ptr<Gate> gate;
  bool no_alert;
  {
    // Copies the settings and lets go of mu, which the constructor of AlertlessConn takes again
    // below.
    std::lock_guard lock(mu);
    pings = flood_pings;
    stall = stall_after;
    gate = stall_gate;
    no_alert = close_without_alert;
  }
  // Wrapped first, so a StallingConn sits outside it: a shutdown wakes the stalled read, then
  // reaches the socket.
  if (no_alert) conn = std::make_unique<AlertlessConn>(std::move(conn), shared_from_this());
  std::string flood;
  for (int i = 0; i < pings; ++i) {
    // Pings are numbered from 0 and gathered into one write, sent before the connection is handed
    // back and so ahead of any other traffic from this side.
    const mux::header ping(mux::typePing, mux::flagSYN, 0, static_cast<uint32_t>(i));
    flood.append(reinterpret_cast<const char*>(ping.bytes().data()), mux::headerSize);
  }
  if (!flood.empty() && conn->Write(flood)) return conn;
  if (!stall) return conn;
  return std::make_unique<StallingConn>(std::move(conn), *stall, std::move(gate));
}

// Waits only after Answer has released mu, so a test can still read Requests and see the held call
// recorded. The reply is already built by then: changing the shard during the wait does not alter
// it.
std::optional<tlv::Frame> DataStub::Impl::Serve(const tlv::Frame& request) {
  bool hold = false;
  std::optional<tlv::Frame> reply = Answer(request, hold);
  if (hold) {
    std::unique_lock lock(held.mu);
    held.cv.wait(lock, [&] { return held.open; });
  }
  return reply;
}

std::optional<tlv::Frame> DataStub::Impl::Answer(const tlv::Frame& request, bool& hold) {
  std::lock_guard lock(mu);
  if (request.type == rpc::ShardStatusRequestMessage) {
    rpc::ShardStatusRequest req;
    if (req.UnmarshalBinary(request.value)) return std::nullopt;
    requests.push_back("status " + std::to_string(req.ShardID));
    rpc::ShardStatusResponse resp;
    auto it = shards.find(req.ShardID);
    // Read before the error cases, so a failing status can be held as well; an unknown shard is
    // answered at once.
    if (it != shards.end()) hold = it->second.hold_status;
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
    if (it != shards.end()) hold = it->second.hold_snapshot;
    if (it == shards.end()) {
      resp.Err = errors::Error::New("shard not found");
    } else if (!it->second.snapshot_error.empty()) {
      resp.Err = errors::Error::New(it->second.snapshot_error);
    } else {
      // The counter runs across all shards, so paths never repeat: snapshots of shards 1, 2 and 1
      // again end in 1-1, 2-2 and 1-3.
      resp.Path =
          "/snapshots/" + std::to_string(req.ShardID) + "-" + std::to_string(++next_snapshot);
      // An announced size of 0 is sent as 0; only an absent one falls back to the size of the
      // data.
      resp.Size = it->second.announced.value_or(it->second.data.size());
      snapshots[resp.Path] = req.ShardID;
    }
    return Reply(rpc::CreateShardSnapshotResponseMessage, resp);
  }
  return std::nullopt;
}

// Takes one request per connection; an unreadable frame or another type ends it without a reply.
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
  bool drop;
  {
    std::lock_guard lock(mu);
    drop = drop_at_downloads;
    // Recorded before the path is checked, so a refused download shows up in Requests too.
    requests.push_back("download " + std::to_string(req.ShardID) + " " + req.Path);
    auto snap = snapshots.find(req.Path);
    if (snap == snapshots.end() || snap->second != req.ShardID) return;
    auto it = shards.find(req.ShardID);
    if (it == shards.end()) return;
    // Copied so that the bytes go out without mu held; a SetShard meanwhile affects later
    // downloads only.
    shard = it->second;
  }
  // Has to follow the block above, as DropAlertless locks mu itself.
  if (drop) DropAlertless();
  // Tests whether a limit is present, not its value, so a limit of 0 sends nothing. die_after wins
  // when both are set.
  const std::optional<size_t> end = shard.die_after ? shard.die_after : shard.cut_after;
  LimitedWriter limited(conn, end.value_or(SIZE_MAX));
  if (shard.source) {
    (void)shard.source(limited);
  } else {
    (void)limited.Write(shard.data);
  }
  // A node that ends its stream closes it, with TLS's closing alert; one that dies or a
  // path that drops the connection leaves the socket to close without it.
  if (shard.die_after) return ResetOnClose(conn);
  if (shard.cut_after) {
    if (shard.cut_in_record) (void)net::SendPartOfATlsRecord(conn);
    return;
  }
  (void)conn.Close();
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
  // CopyN yields an error when the stream ends before req.Size bytes, so `whole` is true only for
  // a complete upload.
  const bool whole = !io::CopyN(sink, conn, static_cast<int64_t>(req.Size));
  // Stays empty when uploads are discarded, though the recorded Size is still the announced one.
  got.data = kept.str();
  if (!whole) return RecordShortUpload(std::move(got));
  rpc::RestoreShardResponse resp;
  {
    // Recorded before the reply is written, so a tool that has its answer finds the restore
    // already listed. A restore told to fail is listed as well.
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

errors::Result<std::unique_ptr<DataStub>> DataStub::Start(const std::string& cert_file,
                                                          const std::string& key_file) {
  std::unique_ptr<DataStub> stub(new DataStub());
  stub->impl_ = std::make_shared<Impl>();
  rpc::TestNode::Options o;
  o.cert_file = cert_file;
  o.key_file = key_file;
  // Each handler captures the shared_ptr rather than the stub, so it does not depend on where the
  // DataStub lives.
  o.handler = [impl = stub->impl_](const tlv::Frame& f) { return impl->Serve(f); };
  o.raw = [impl = stub->impl_](net::Conn& c) { impl->ServeRaw(c); };
  o.carrier = [impl = stub->impl_](std::unique_ptr<net::Conn> c) {
    return impl->Carrier(std::move(c));
  };
  RZ_ASSIGN_OR_RETURN(stub->node_, rpc::TestNode::Start(std::move(o)));
  return stub;
}

// Held handlers must return before the node joins their threads.
DataStub::~DataStub() {
  if (impl_) ReleaseHeld();
}

const std::string& DataStub::Addr() const { return node_->Addr(); }

// Replaces the whole entry, including holds and errors set earlier. Paths already handed out stay
// valid and serve the new data.
void DataStub::SetShard(uint64_t id, StubShard shard) {
  std::lock_guard lock(impl_->mu);
  impl_->shards[id] = std::move(shard);
}

// Paths of its snapshots remain known, but a download through them now sends nothing.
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

void DataStub::FloodPings(int pings) {
  std::lock_guard lock(impl_->mu);
  impl_->flood_pings = pings;
}

// Applies to connections made from now on. Resume opens only the newest gate, so connections
// stalled by an earlier call stay stalled.
void DataStub::StallReadsAfter(size_t bytes) {
  std::lock_guard lock(impl_->mu);
  impl_->stall_after = bytes;
  impl_->stall_gate = std::make_shared<Gate>();
}

void DataStub::Resume() {
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(impl_->mu);
    gate = impl_->stall_gate;
  }
  if (gate) gate->Open();
}

// Lasts for the rest of the stub's life: calls marked to be held afterwards are answered at once.
void DataStub::ReleaseHeld() { impl_->held.Open(); }

void DataStub::CloseSessionsWithoutAlert(bool drop_at_downloads) {
  std::lock_guard lock(impl_->mu);
  impl_->close_without_alert = true;
  impl_->drop_at_downloads = drop_at_downloads;
}

// Reaches only connections made after CloseSessionsWithoutAlert, since others are never listed.
void DataStub::DropSessionsWithoutAlert() { impl_->DropAlertless(); }

// With a small send buffer a writer blocks soon after its peer stops reading, instead of the
// kernel absorbing the data.
void ShrinkSendBuffer(net::Conn& conn) {
  const int size = 8192;
  net::SetSocketOption(conn, SO_SNDBUF, &size, sizeof size);
}

// Returns a copy made under mu, so a test may poll it while the node is still serving.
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
