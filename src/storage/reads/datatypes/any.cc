/*
 * Sizes, writes and reads the two fields of an any message; the value's bytes are handled as plain
 * bytes and never decoded here. Size and EncodeTo must cover the same fields.
 */
#include "storage/reads/datatypes/any.h"

#include "storage/reads/datatypes/storage_common.h"

namespace rivezara::storage::reads::datatypes {

namespace pw = protowire;

size_t Any::Size() const { return pw::BytesFieldSize(TypeUrl) + pw::BytesFieldSize(Value); }

void Any::EncodeTo(pw::Writer& w) const {
  // A key is the field number shifted left by three plus wire type 2 for bytes: 1 gives 0x0A, 2
  // gives 0x12.
  pw::WriteBytesField(w, 0x0A, TypeUrl);
  pw::WriteBytesField(w, 0x12, Value);
}

errors::Error Any::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kStorageCommonErrors, "Any",
                           [this](pw::Reader& r, const pw::Key& key) -> errors::Error {
                             switch (key.field) {
                               case 1:
                                 return pw::DecodeBytes(r, key, "TypeUrl", TypeUrl);
                               case 2:
                                 return pw::DecodeBytes(r, key, "Value", Value);
                               default:
                                 return r.SkipField();
                             }
                           });
}

}  // namespace rivezara::storage::reads::datatypes
