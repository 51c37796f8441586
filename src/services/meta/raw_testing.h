// Test helper: reads protocol-buffer bytes by field number alone, without any schema, so
// that tests check the numbers and wire types the encoders really write.
#pragma once

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rivezara::services::meta::testing {

// One field occurrence: a varint, or the bytes of a length-delimited value.
struct RawValue {
  bool is_bytes = false;
  uint64_t varint = 0;
  std::string bytes;
};

class RawMessage {
 public:
  explicit RawMessage(std::string_view data) {
    google::protobuf::UnknownFieldSet set;
    ok_ = set.ParseFromArray(data.data(), static_cast<int>(data.size()));
    for (int i = 0; ok_ && i < set.field_count(); ++i) {
      const google::protobuf::UnknownField& f = set.field(i);
      RawValue v;
      switch (f.type()) {
        case google::protobuf::UnknownField::TYPE_VARINT:
          v.varint = f.varint();
          break;
        case google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED:
          v.is_bytes = true;
          v.bytes = f.length_delimited();
          break;
        default:
          ADD_FAILURE() << "field " << f.number() << ": unexpected wire type " << f.type();
      }
      fields_[f.number()].push_back(std::move(v));
    }
  }

  bool ok() const { return ok_; }
  // Field numbers present, ascending.
  std::vector<int> Numbers() const {
    std::vector<int> out;
    for (const auto& [n, _] : fields_) out.push_back(n);
    return out;
  }
  size_t Count(int n) const { return fields_.count(n) ? fields_.at(n).size() : 0; }
  uint64_t Varint(int n, size_t i = 0) const { return At(n, i, false).varint; }
  std::string Bytes(int n, size_t i = 0) const { return At(n, i, true).bytes; }
  RawMessage Sub(int n, size_t i = 0) const { return RawMessage(Bytes(n, i)); }

 private:
  const RawValue& At(int n, size_t i, bool bytes) const {
    static const RawValue kMissing;
    if (Count(n) <= i) {
      ADD_FAILURE() << "field " << n << " #" << i << " absent";
      return kMissing;
    }
    const RawValue& v = fields_.at(n)[i];
    if (v.is_bytes != bytes) ADD_FAILURE() << "field " << n << ": wrong wire type";
    return v;
  }

  bool ok_ = false;
  std::map<int, std::vector<RawValue>> fields_;
};

}  // namespace rivezara::services::meta::testing
