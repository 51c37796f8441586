/*
 * Converts the plain request and response records to and from protobuf messages. Each
 * MarshalBinary gives Encode a lambda that copies the record into a new message, which is then
 * serialised; each UnmarshalBinary gives Decode the opposite lambda, which runs once the bytes
 * have parsed. Responses pass their error through PutErr and TakeErr, so it travels as an optional
 * text field.
 */
#include "rpc/wrappers.h"

#include "data.pb.h"
#include "rpc/internal/codec.h"

namespace rivezara::rpc {
namespace {

// Encodes the message that `fill` makes of a wrapper.
template <class Message, class Fill>
Result<std::string> Encode(Fill fill) {
  Message m;
  fill(m);
  return internal::Marshal(m);
}

// Decodes `data` in full before `take` copies anything into the wrapper.
template <class Message, class Take>
Error Decode(std::string_view data, Take take) {
  Message m;
  // A missing required field already fails here, so the lambdas can read such fields without
  // testing for them.
  RZ_RETURN_IF_ERROR(internal::Unmarshal(data, m));
  take(m);
  return Error();
}

template <class Message>
void PutErr(const Error& err, Message& m) {
  // Only the text is sent. A payload attached to the error does not reach the other side.
  if (err) m.set_err(err.Text());
}

template <class Message>
void TakeErr(const Message& m, Error& err) {
  // An absent field leaves err alone, so a record that is decoded into twice keeps an error from
  // the first time.
  if (m.has_err()) err = Error::New(m.err());
}

}  // namespace

Result<std::string> ShardStatusRequest::MarshalBinary() const {
  return Encode<::rpc::ShardStatusRequest>([&](auto& m) { m.set_shardid(ShardID); });
}
Error ShardStatusRequest::UnmarshalBinary(std::string_view data) {
  return Decode<::rpc::ShardStatusRequest>(data, [&](const auto& m) { ShardID = m.shardid(); });
}

Result<std::string> ShardStatusResponse::MarshalBinary() const {
  return Encode<::rpc::ShardStatusResponse>([&](auto& m) {
    PutErr(Err, m);
    m.set_size(Size);
    // The zero time is not the Unix epoch: an unset time is left out, while 1970 itself is written
    // as 0.
    if (!LastModified.IsZero()) m.set_lastmodified(LastModified.UnixNano());
  });
}
Error ShardStatusResponse::UnmarshalBinary(std::string_view data) {
  return Decode<::rpc::ShardStatusResponse>(data, [&](const auto& m) {
    TakeErr(m, Err);
    Size = m.size();
    // An absent field reads as 0 and is skipped by the same test as an explicit 0.
    if (m.lastmodified() > 0) LastModified = time::Time::FromUnixNano(m.lastmodified());
  });
}

Result<std::string> CreateShardSnapshotRequest::MarshalBinary() const {
  return Encode<::rpc::CreateShardSnapshotRequest>([&](auto& m) { m.set_shardid(ShardID); });
}
Error CreateShardSnapshotRequest::UnmarshalBinary(std::string_view data) {
  return Decode<::rpc::CreateShardSnapshotRequest>(data,
                                                   [&](const auto& m) { ShardID = m.shardid(); });
}

Result<std::string> CreateShardSnapshotResponse::MarshalBinary() const {
  return Encode<::rpc::CreateShardSnapshotResponse>([&](auto& m) {
    // Path and Size are written beside an error too. With the error "no" and nothing else set, the
    // bytes are 0a 02 6e 6f 12 00 18 00.
    PutErr(Err, m);
    m.set_path(Path);
    m.set_size(Size);
  });
}
Error CreateShardSnapshotResponse::UnmarshalBinary(std::string_view data) {
  return Decode<::rpc::CreateShardSnapshotResponse>(data, [&](const auto& m) {
    TakeErr(m, Err);
    Path = m.path();
    Size = m.size();
  });
}

Result<std::string> DownloadShardSnapshotRequest::MarshalBinary() const {
  return Encode<::rpc::DownloadShardSnapshotRequest>([&](auto& m) {
    m.set_shardid(ShardID);
    m.set_path(Path);
  });
}
Error DownloadShardSnapshotRequest::UnmarshalBinary(std::string_view data) {
  return Decode<::rpc::DownloadShardSnapshotRequest>(data, [&](const auto& m) {
    ShardID = m.shardid();
    Path = m.path();
  });
}

Result<std::string> RestoreShardRequest::MarshalBinary() const {
  return Encode<::rpc::RestoreShardRequest>([&](auto& m) {
    m.set_database(Database);
    m.set_policy(Policy);
    m.set_shardid(ShardID);
    m.set_size(Size);
  });
}
Error RestoreShardRequest::UnmarshalBinary(std::string_view data) {
  return Decode<::rpc::RestoreShardRequest>(data, [&](const auto& m) {
    Database = m.database();
    Policy = m.policy();
    ShardID = m.shardid();
    Size = m.size();
  });
}

Result<std::string> RestoreShardResponse::MarshalBinary() const {
  // Without an error no field is set, so success encodes as an empty string.
  return Encode<::rpc::RestoreShardResponse>([&](auto& m) { PutErr(Err, m); });
}
Error RestoreShardResponse::UnmarshalBinary(std::string_view data) {
  // Empty input is therefore valid and means that the restore reported no error.
  return Decode<::rpc::RestoreShardResponse>(data, [&](const auto& m) { TakeErr(m, Err); });
}

}  // namespace rivezara::rpc
