// The error values of storage_common.proto.
#pragma once

#include "platform/errors/errors.h"
#include "storage/reads/datatypes/protowire/wire.h"

namespace rivezara::storage::reads::datatypes {

// Without extern, a const at namespace scope would have internal linkage; the definitions in
// storage_common.cc get external linkage by including this declaration first.
extern const errors::Error ErrInvalidLengthStorageCommon;
extern const errors::Error ErrIntOverflowStorageCommon;

inline const protowire::FileErrors kStorageCommonErrors{ErrInvalidLengthStorageCommon,
                                                        ErrIntOverflowStorageCommon};

}  // namespace rivezara::storage::reads::datatypes
