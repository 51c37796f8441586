// Requests of the storage read service and the small messages they and the responses share.
//
// Wire (key byte, field), written in this order:
//   ReadFilterRequest  0A read_source, 12 range (always), 1A predicate
//   ReadGroupRequest   the same, then 22 group_keys (each, also empty), 28 group,
//                      32 aggregate, 3D hints (4 bytes little-endian)
//   TagKeysRequest     0A tags_source, 12 range (always), 1A predicate
//   TagValuesRequest   the same, then 22 tag_key
//   TimestampRange     08 start, 10 end        Aggregate  08 type
//   Tag                0A key, 12 value        StringValuesResponse  0A values (each)
//   CapabilitiesResponse  0A caps: one entry {0A key, 12 value, both always} per pair
// References (source, predicate, aggregate) are written whenever present, also when empty.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/reads/datatypes/any.h"
#include "storage/reads/datatypes/hint_flags.h"
#include "storage/reads/datatypes/predicate.h"
#include "storage/reads/datatypes/protowire/message.h"
#include "storage/reads/datatypes/storage_common.h"

namespace rivezara::storage::reads::datatypes {

enum ReadGroupRequest_Group : int32_t {
  GroupNone = 0,
  GroupBy = 2,
};
extern const protowire::EnumNames ReadGroupRequest_Group_name;
extern const protowire::EnumValues ReadGroupRequest_Group_value;
std::string String(ReadGroupRequest_Group v);
protowire::DescriptorRef EnumDescriptor(ReadGroupRequest_Group v);

enum Aggregate_AggregateType : int32_t {
  AggregateTypeNone = 0,
  AggregateTypeSum = 1,
  AggregateTypeCount = 2,
};
extern const protowire::EnumNames Aggregate_AggregateType_name;
extern const protowire::EnumValues Aggregate_AggregateType_value;
std::string String(Aggregate_AggregateType v);
protowire::DescriptorRef EnumDescriptor(Aggregate_AggregateType v);

// The messages of storage_common.proto: the schema names and the three codec operations.
#define RZ_STORAGE_MESSAGE(FullName, ...)                                                \
  static constexpr std::string_view kFullName = "dovivevedu.platform.storage." FullName; \
  static constexpr std::string_view kFile = "storage_common.proto";                      \
  static constexpr int kPath[] = {__VA_ARGS__};                                          \
  size_t Size() const;                                                                   \
  void EncodeTo(protowire::Writer& w) const;                                             \
  errors::Error Unmarshal(std::string_view data)

template <class M>
struct StorageMessage : protowire::Message<M>, protowire::RuntimeHooks<M> {};

struct TimestampRange : StorageMessage<TimestampRange> {
  RZ_STORAGE_MESSAGE("TimestampRange", 6);

  int64_t Start = 0;
  int64_t End = 0;

  bool operator==(const TimestampRange& o) const { return Start == o.Start && End == o.End; }
};

struct Aggregate : StorageMessage<Aggregate> {
  RZ_STORAGE_MESSAGE("Aggregate", 2);

  Aggregate_AggregateType Type = AggregateTypeNone;
};

struct Tag : StorageMessage<Tag> {
  RZ_STORAGE_MESSAGE("Tag", 3);

  std::string Key;
  std::string Value;
};

struct ReadFilterRequest : StorageMessage<ReadFilterRequest> {
  RZ_STORAGE_MESSAGE("ReadFilterRequest", 0);

  std::unique_ptr<Any> ReadSource;
  TimestampRange Range;
  std::unique_ptr<datatypes::Predicate> Predicate;
};

struct ReadGroupRequest : StorageMessage<ReadGroupRequest> {
  RZ_STORAGE_MESSAGE("ReadGroupRequest", 1);

  std::unique_ptr<Any> ReadSource;
  TimestampRange Range;
  std::unique_ptr<datatypes::Predicate> Predicate;
  std::vector<std::string> GroupKeys;
  ReadGroupRequest_Group Group = GroupNone;
  std::unique_ptr<datatypes::Aggregate> Aggregate;
  HintFlags Hints;
};

struct TagKeysRequest : StorageMessage<TagKeysRequest> {
  RZ_STORAGE_MESSAGE("TagKeysRequest", 7);

  std::unique_ptr<Any> TagsSource;
  TimestampRange Range;
  std::unique_ptr<datatypes::Predicate> Predicate;
};

// Equal when they refer to the same source and predicate objects (identity, not content)
// and have equal ranges and tag keys.
struct TagValuesRequest : StorageMessage<TagValuesRequest> {
  RZ_STORAGE_MESSAGE("TagValuesRequest", 8);

  std::unique_ptr<Any> TagsSource;
  TimestampRange Range;
  std::unique_ptr<datatypes::Predicate> Predicate;
  std::string TagKey;

  bool operator==(const TagValuesRequest& o) const {
    return TagsSource == o.TagsSource && Predicate == o.Predicate && Range == o.Range &&
           TagKey == o.TagKey;
  }
};

struct StringValuesResponse : StorageMessage<StringValuesResponse> {
  RZ_STORAGE_MESSAGE("StringValuesResponse", 9);

  std::vector<std::string> Values;
};

// Entries are written in ascending order of their keys.
struct CapabilitiesResponse : StorageMessage<CapabilitiesResponse> {
  RZ_STORAGE_MESSAGE("CapabilitiesResponse", 5);

  std::map<std::string, std::string> Caps;
};

}  // namespace rivezara::storage::reads::datatypes

// Agrees with ==. Keyed once per process (platform/hash), so that no request can be made to
// collide with others; the value differs from one process to the next.
template <>
struct std::hash<rivezara::storage::reads::datatypes::TagValuesRequest> {
  size_t operator()(const rivezara::storage::reads::datatypes::TagValuesRequest& m) const;
};
