// A stand-in of a data node for backup and restore on 127.0.0.1: shard status and
// snapshot creation over multiplexed sessions, snapshot download and restore upload over
// raw connections. It serves shards from a table the test fills and records every request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "platform/io/io.h"
#include "platform/net/conn.h"
#include "platform/time/time.h"

namespace rivezara::rpc {
class TestNode;
}  // namespace rivezara::rpc

namespace rivezara::tests {

struct StubShard {
  std::string data{};                   // the snapshot stream
  time::Time last_modified{};           // the zero time: the status carries none
  std::string status_error{};           // set: the status reply carries this error
  std::string snapshot_error{};         // set: the snapshot reply carries this error
  std::optional<uint64_t> announced{};  // the snapshot reply's size; default data.size()
  // The stream is reset (not closed) after this many bytes, as by a node that dies.
  std::optional<size_t> die_after{};
  // The stream ends after this many bytes with a plain close of the socket, as when a node
  // dies or something on the path drops the connection: a FIN, and over TLS no closing
  // alert. A whole stream ends with the alert, as a node that ends it does.
  std::optional<size_t> cut_after{};
  // With cut_after over TLS, the close falls inside a record: the header and the first
  // bytes of one more record go out before it.
  bool cut_in_record = false;
  // Writes the stream in place of `data` (for streams too large to hold).
  std::function<errors::Error(io::Writer&)> source{};
  // The status or snapshot reply waits until ReleaseHeld, as from a node whose handler is
  // stuck while its session still answers pings.
  bool hold_status = false;
  bool hold_snapshot = false;
};

struct StubRestore {
  std::string database;
  std::string policy;
  uint64_t shard_id = 0;
  uint64_t size = 0;
  std::string data;  // empty when the stub discards uploads
};

class DataStub {
 public:
  // Plain TCP; with a certificate and key, TLS.
  static errors::Result<std::unique_ptr<DataStub>> Start(const std::string& cert_file = "",
                                                         const std::string& key_file = "");
  ~DataStub();

  const std::string& Addr() const;

  // Shards that are absent answer "shard not found".
  void SetShard(uint64_t id, StubShard shard);
  void RemoveShard(uint64_t id);
  // The reply to every restore upload carries this error when it is set.
  void FailRestores(std::string error);
  // Uploads are read and counted but not kept.
  void DiscardRestores();

  // Hostile behaviours of the multiplexed connections made after the call.
  // Each first gets `pings` ping requests, all written before the node reads a byte of it.
  void FloodPings(int pings);
  // Each stops being read after `bytes` bytes until Resume; a client's frame larger than
  // what the kernel buffers (with ShrinkSendBuffer, well below 256 KiB) stalls midway.
  void StallReadsAfter(size_t bytes);
  void Resume();
  // Sends the held replies, late, and holds none from now on; the stub's end does too.
  void ReleaseHeld();
  // Each ends without TLS's closing alert, whichever end closes it: the node answers the
  // tool's alert by closing its socket. With `drop_at_downloads`, the node also drops every
  // such connection as each snapshot download begins, while the tool's pooled session is
  // idle (an idle limit, a node restarted between requests, a forwarder that drops it).
  void CloseSessionsWithoutAlert(bool drop_at_downloads);
  // Drops those connections now, with a FIN alone.
  void DropSessionsWithoutAlert();

  // "status 3", "snapshot 3", "download 3 <path>", "restore db rp 3 <size>" in order.
  std::vector<std::string> Requests() const;
  std::vector<StubRestore> Restores() const;
  // Uploads whose connection ended before their announced size, with the bytes that came
  // (none when uploads are discarded); they have no reply and are not in Restores.
  std::vector<StubRestore> ShortUploads() const;

 private:
  DataStub() = default;
  struct Impl;
  std::shared_ptr<Impl> impl_;
  std::unique_ptr<rpc::TestNode> node_;
};

// Shrinks a client connection's send buffer, so that a node that stops reading stalls the
// client's writes after a few KiB rather than megabytes.
void ShrinkSendBuffer(net::Conn& conn);

}  // namespace rivezara::tests
