// One-byte codes of the data nodes' RPC messages: the type byte of the TLV frame that
// carries a message. Codes 1 to 8, 13 to 75 and 80 to 83 are assigned; every other code
// names no message. Each response's code is its request's code plus one, except that
// LDAPCacheAddUserRequest (71) has no response.
#pragma once

#include <cstdint>
#include <string_view>

namespace rivezara::rpc {

// PAIR(stem, code): stem##Request at code and stem##Response at code + 1.
// ALONE(name, code): a request without response.
#define RZ_RPC_MESSAGE_CODES(PAIR, ALONE) \
  PAIR(WriteShard, 1)                     \
  PAIR(ExecuteStatement, 3)               \
  PAIR(CreateIterator, 5)                 \
  PAIR(FieldDimensions, 7)                \
  PAIR(ExpandSources, 13)                 \
  PAIR(DownloadShardSnapshot, 15)         \
  PAIR(CopyShard, 17)                     \
  PAIR(ShardStatus, 19)                   \
  PAIR(JoinCluster, 21)                   \
  PAIR(CreateShardSnapshot, 23)           \
  PAIR(DeleteShardSnapshot, 25)           \
  PAIR(CopyShardStatus, 27)               \
  PAIR(RemoveShard, 29)                   \
  PAIR(KillCopyShard, 31)                 \
  PAIR(LeaveCluster, 33)                  \
  PAIR(ShowQueries, 35)                   \
  PAIR(KillQuery, 37)                     \
  PAIR(RestoreShard, 39)                  \
  PAIR(ShowMeasurements, 41)              \
  PAIR(ShowTagValues, 43)                 \
  PAIR(MapType, 45)                       \
  PAIR(SyncShard, 47)                     \
  PAIR(DownloadShardChanges, 49)          \
  PAIR(DownloadShardDigest, 51)           \
  PAIR(ListShards, 53)                    \
  PAIR(IteratorCost, 55)                  \
  PAIR(ShowTagKeys, 57)                   \
  PAIR(AEStatus, 59)                      \
  PAIR(CardinalitySketches, 61)           \
  PAIR(LDAPCachePurge, 63)                \
  PAIR(QueueShardRepair, 65)              \
  PAIR(ImportShardData, 67)               \
  PAIR(CancelShardRepair, 69)             \
  ALONE(LDAPCacheAddUserRequest, 71)      \
  PAIR(LDAPCacheWarm, 72)                 \
  PAIR(ListShardMappability, 74)          \
  PAIR(StoreReadFilter, 80)               \
  PAIR(StoreReadGroup, 82)

#define RZ_RPC_PAIR_CONSTANTS_(stem, code)              \
  inline constexpr uint8_t stem##RequestMessage = code; \
  inline constexpr uint8_t stem##ResponseMessage = code + 1;
#define RZ_RPC_ALONE_CONSTANT_(name, code) inline constexpr uint8_t name##Message = code;
RZ_RPC_MESSAGE_CODES(RZ_RPC_PAIR_CONSTANTS_, RZ_RPC_ALONE_CONSTANT_)
#undef RZ_RPC_PAIR_CONSTANTS_
#undef RZ_RPC_ALONE_CONSTANT_

// The name of the message that `code` names ("ShardStatusRequest"; its full name in the
// schema is "rpc." and this), or an empty view when the code names no message.
std::string_view MessageName(uint8_t code);

// The code of the response to the request coded `request`, or 0 when `request` names no
// request that has a response.
uint8_t ResponseCode(uint8_t request);

}  // namespace rivezara::rpc
