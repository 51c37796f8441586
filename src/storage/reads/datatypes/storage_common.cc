/*
 * Enters the enums, message types and file descriptor of the storage messages into the protowire
 * registry, and builds two error values, for a bad length and for integer overflow. The
 * registration sits in the initialiser of a function-local static, so it runs once, whether
 * another caller or the constant at the end of the namespace gets there first. The predicate file
 * is registered before anything else, and this file's own descriptor goes in last, after its enums
 * and types.
 */
#include "storage/reads/datatypes/storage_common.h"

#include "storage/reads/datatypes/protowire/runtime.h"
#include "storage/reads/datatypes/response.h"
#include "storage/reads/datatypes/schema.h"

namespace rivezara::storage::reads::datatypes {

namespace pw = protowire;

const errors::Error ErrInvalidLengthStorageCommon =
    errors::Error::New(std::string(pw::kInvalidLengthText));
const errors::Error ErrIntOverflowStorageCommon =
    errors::Error::New(std::string(pw::kIntOverflowText));

// Can be called repeatedly: the first call runs the initialiser, and C++ makes concurrent callers
// wait until it has finished.
void RegisterStorageCommonFile() {
  static const bool registered = [] {
    // Must not lead back into this function, as re-entering the initialisation of a static is
    // undefined behaviour.
    RegisterPredicateFile();
    constexpr std::string_view kPackage = "dovivevedu.platform.storage.";
    // The package prefix ends in its own point, so names are appended as they are.
    auto enum_name = [kPackage](std::string_view name) {
      return std::string(kPackage) + std::string(name);
    };
    pw::RegisterEnum(enum_name("ReadGroupRequest_Group"), ReadGroupRequest_Group_value,
                     ReadGroupRequest_Group_name);
    pw::RegisterEnum(enum_name("ReadGroupRequest_HintFlags"), ReadGroupRequest_HintFlags_value,
                     ReadGroupRequest_HintFlags_name);
    pw::RegisterEnum(enum_name("Aggregate_AggregateType"), Aggregate_AggregateType_value,
                     Aggregate_AggregateType_name);
    pw::RegisterEnum(enum_name("ReadResponse_FrameType"), ReadResponse_FrameType_value,
                     ReadResponse_FrameType_name);
    pw::RegisterEnum(enum_name("ReadResponse_DataType"), ReadResponse_DataType_value,
                     ReadResponse_DataType_name);
    for (std::string_view name : {
             ReadFilterRequest::kFullName,
             ReadGroupRequest::kFullName,
             Aggregate::kFullName,
             Tag::kFullName,
             ReadResponse::kFullName,
             ReadResponse_Frame::kFullName,
             ReadResponse_GroupFrame::kFullName,
             ReadResponse_SeriesFrame::kFullName,
             ReadResponse_FloatPointsFrame::kFullName,
             ReadResponse_IntegerPointsFrame::kFullName,
             ReadResponse_UnsignedPointsFrame::kFullName,
             ReadResponse_BooleanPointsFrame::kFullName,
             ReadResponse_StringPointsFrame::kFullName,
             CapabilitiesResponse::kFullName,
         }) {
      pw::RegisterType(name);
    }
    // A map entry type: its name is put together here, and it is registered with an explicit kind,
    // unlike the messages around it.
    pw::RegisterType(enum_name("CapabilitiesResponse.CapsEntry"), pw::TypeKind::kStringMap);
    for (std::string_view name : {TimestampRange::kFullName, TagKeysRequest::kFullName,
                                  TagValuesRequest::kFullName, StringValuesResponse::kFullName}) {
      pw::RegisterType(name);
    }
    pw::RegisterFile(kStorageCommonFile, pw::CompressedFileDescriptor(kStorageCommonFile));
    return true;
  }();
  static_cast<void>(registered);
}

namespace {
// Runs the registration during static initialisation, after the two errors above, since variables
// of one file are initialised in order of definition.
[[maybe_unused]] const bool kRegistered = (RegisterStorageCommonFile(), true);
}  // namespace

}  // namespace rivezara::storage::reads::datatypes
