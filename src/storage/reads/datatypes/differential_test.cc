// The hand-written codecs against libprotobuf's generated classes of the same schemas.
#include <gtest/gtest.h>

#include "predicate.pb.h"
#include "storage/reads/datatypes/protowire/testing.h"
#include "storage/reads/datatypes/response.h"
#include "storage_common.pb.h"

namespace rivezara::storage::reads::datatypes {
namespace {

namespace gen = ::dovivevedu::platform::storage;
using protowire::testing::ExpectSameCodec;

// Shared by every codec comparison below, so changing it alters the cost and reach of all three of
// those tests.
constexpr int kSeeds = 150;

// The first type of each pair is the hand-written struct and the second is the generated class for
// the same message; a mismatched pair would compare different schemas.
TEST(Differential, Predicates) {
  ExpectSameCodec<Node, gen::Node>(kSeeds);
  ExpectSameCodec<Predicate, gen::Predicate>(kSeeds);
}

// Besides the requests, this covers parts such as TimestampRange, Aggregate and Tag, and two small
// responses.
TEST(Differential, Requests) {
  ExpectSameCodec<ReadFilterRequest, gen::ReadFilterRequest>(kSeeds);
  ExpectSameCodec<ReadGroupRequest, gen::ReadGroupRequest>(kSeeds);
  ExpectSameCodec<TagKeysRequest, gen::TagKeysRequest>(kSeeds);
  ExpectSameCodec<TagValuesRequest, gen::TagValuesRequest>(kSeeds);
  ExpectSameCodec<TimestampRange, gen::TimestampRange>(kSeeds);
  ExpectSameCodec<Aggregate, gen::Aggregate>(kSeeds);
  ExpectSameCodec<Tag, gen::Tag>(kSeeds);
  ExpectSameCodec<StringValuesResponse, gen::StringValuesResponse>(kSeeds);
  ExpectSameCodec<CapabilitiesResponse, gen::CapabilitiesResponse>(kSeeds);
}

// Compares the whole response as well as its frames one by one. The point frames each need their
// own line because their values are encoded differently: floats as eight bytes, integers and
// booleans as varints, strings as separate records.
TEST(Differential, Responses) {
  ExpectSameCodec<ReadResponse, gen::ReadResponse>(kSeeds);
  ExpectSameCodec<ReadResponse_Frame, gen::ReadResponse_Frame>(kSeeds);
  ExpectSameCodec<ReadResponse_GroupFrame, gen::ReadResponse_GroupFrame>(kSeeds);
  ExpectSameCodec<ReadResponse_SeriesFrame, gen::ReadResponse_SeriesFrame>(kSeeds);
  ExpectSameCodec<ReadResponse_FloatPointsFrame, gen::ReadResponse_FloatPointsFrame>(kSeeds);
  ExpectSameCodec<ReadResponse_IntegerPointsFrame, gen::ReadResponse_IntegerPointsFrame>(kSeeds);
  ExpectSameCodec<ReadResponse_UnsignedPointsFrame, gen::ReadResponse_UnsignedPointsFrame>(kSeeds);
  ExpectSameCodec<ReadResponse_BooleanPointsFrame, gen::ReadResponse_BooleanPointsFrame>(kSeeds);
  ExpectSameCodec<ReadResponse_StringPointsFrame, gen::ReadResponse_StringPointsFrame>(kSeeds);
}

// Only hand-written types are passed, since there is no generated result to compare with here.
// TimestampRange, Aggregate and Tag are not in this list, so a new message type has to be added
// here as well as to a comparison above.
TEST(Differential, NoiseNeverCrashes) {
  protowire::testing::DecodeNoise<
      Node, Predicate, ReadFilterRequest, ReadGroupRequest, TagKeysRequest, TagValuesRequest,
      CapabilitiesResponse, StringValuesResponse, ReadResponse, ReadResponse_Frame,
      ReadResponse_SeriesFrame, ReadResponse_GroupFrame, ReadResponse_FloatPointsFrame,
      ReadResponse_IntegerPointsFrame, ReadResponse_UnsignedPointsFrame,
      ReadResponse_BooleanPointsFrame, ReadResponse_StringPointsFrame>(20000);
}

}  // namespace
}  // namespace rivezara::storage::reads::datatypes
