// Plain records for the four data-node operations of the tool. Each encodes and decodes
// itself as the schema's message of the same name, so callers never touch generated code.
//
// Encoding writes every field of a request, even empty or 0; `Err` only when there is an
// error; LastModified only when it is not the zero time, as Unix nanoseconds. Decoding
// takes a present `Err` as an error even when its text is empty, and a LastModified only
// when it is above 0 (in UTC). A failed decode leaves the record as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/result.h"
#include "platform/time/time.h"
#include "rpc/internal/messages.h"
#include "tlv/tlv.h"

namespace rivezara::rpc {

using errors::Error;
using errors::Result;

// Code 19.
struct ShardStatusRequest : tlv::Marshaler, tlv::Unmarshaler {
  uint64_t ShardID = 0;
  Result<std::string> MarshalBinary() const override;
  Error UnmarshalBinary(std::string_view data) override;
};

// Code 20.
struct ShardStatusResponse : tlv::Marshaler, tlv::Unmarshaler {
  Error Err;
  uint64_t Size = 0;
  time::Time LastModified;
  Result<std::string> MarshalBinary() const override;
  Error UnmarshalBinary(std::string_view data) override;
};

// Code 23.
struct CreateShardSnapshotRequest : tlv::Marshaler, tlv::Unmarshaler {
  uint64_t ShardID = 0;
  Result<std::string> MarshalBinary() const override;
  Error UnmarshalBinary(std::string_view data) override;
};

// Code 24.
struct CreateShardSnapshotResponse : tlv::Marshaler, tlv::Unmarshaler {
  Error Err;
  std::string Path;
  uint64_t Size = 0;
  Result<std::string> MarshalBinary() const override;
  Error UnmarshalBinary(std::string_view data) override;
};

// Code 15.
struct DownloadShardSnapshotRequest : tlv::Marshaler, tlv::Unmarshaler {
  uint64_t ShardID = 0;
  std::string Path;
  Result<std::string> MarshalBinary() const override;
  Error UnmarshalBinary(std::string_view data) override;
};

// Code 39.
struct RestoreShardRequest : tlv::Marshaler, tlv::Unmarshaler {
  std::string Database;
  std::string Policy;
  uint64_t ShardID = 0;
  uint64_t Size = 0;
  Result<std::string> MarshalBinary() const override;
  Error UnmarshalBinary(std::string_view data) override;
};

// Code 40.
struct RestoreShardResponse : tlv::Marshaler, tlv::Unmarshaler {
  Error Err;
  Result<std::string> MarshalBinary() const override;
  Error UnmarshalBinary(std::string_view data) override;
};

}  // namespace rivezara::rpc
