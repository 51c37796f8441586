// The types a target's first input byte picks from, shared with the seed generator so that a
// seed's first byte names the type it was written from.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "meta/control/records.h"
#include "pkg/tracing/wire/span.h"
#include "storage/reads/datatypes/any.h"
#include "storage/reads/datatypes/predicate.h"
#include "storage/reads/datatypes/requests.h"
#include "storage/reads/datatypes/response.h"

namespace rivezara::fuzz {

// Carries its types only as template arguments, so a function taking Types<T...> can deduce the
// pack and expand it in order, as the control answers target does to build its decoder table. The
// order is therefore part of the seed format: moving or inserting an entry changes which record an
// existing first byte picks.
template <class... T>
struct Types {
  // Equals the length of a table expanded from the same list, so a position from index() is left
  // unchanged by the modulo a target applies to its first byte.
  static constexpr size_t size = sizeof...(T);
  // The position of U in the list.
  template <class U>
  static constexpr uint8_t index() {
    // The comma fold visits the types left to right; i advances on each, and at keeps i's value at
    // a match. For DataNode in ControlAnswers, Cluster moves i to 1, the match sets at to 1, and
    // later types move only i.
    uint8_t i = 0, at = 0;
    ((std::is_same_v<U, T> ? (at = i, ++i) : ++i), ...);
    // A type absent from the list also gives 0, the same as the first entry; a repeated one gives
    // its last position.
    return at;
  }
};

namespace control = meta::control;
using ControlAnswers =
    Types<control::Cluster, control::DataNode, control::MetaNode, control::Node,
          control::MetaNodeStatus, control::DataNodeStatus, control::Lease,
          std::vector<control::Shard>, std::vector<control::CopyShardStatus>, control::ShardStatus,
          std::vector<control::EntropyShardStatus>, std::vector<control::User>,
          std::vector<control::Role>, std::vector<control::Restriction>,
          std::vector<control::Grant>, control::ACL, control::RestoreMetaOptions,
          std::map<std::string, std::string>>;

namespace reads = storage::reads::datatypes;
using StorageMessages =
    Types<reads::Node, reads::Predicate, reads::ReadFilterRequest, reads::ReadGroupRequest,
          reads::TagKeysRequest, reads::TagValuesRequest, reads::TimestampRange, reads::Aggregate,
          reads::Tag, reads::StringValuesResponse, reads::CapabilitiesResponse, reads::ReadResponse,
          reads::ReadResponse_Frame, reads::ReadResponse_GroupFrame,
          reads::ReadResponse_SeriesFrame, reads::ReadResponse_FloatPointsFrame,
          reads::ReadResponse_IntegerPointsFrame, reads::ReadResponse_UnsignedPointsFrame,
          reads::ReadResponse_BooleanPointsFrame, reads::ReadResponse_StringPointsFrame,
          reads::Any>;

namespace wire = pkg::tracing::wire;
using TraceMessages = Types<wire::Trace, wire::Span, wire::Field, wire::SpanContext>;

}  // namespace rivezara::fuzz
