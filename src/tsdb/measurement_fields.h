// The fields of one measurement: each field's name, a small numeric id and its value type.
//
// Look-ups never wait: they read an immutable table published with one atomic store, and take
// no lock, so any number of threads read while one writer adds a field. Fields only grow; none
// is removed or changed once published.
//
// How the table is published. A table has room for a power of two of slots, half of which may
// be used, and it lists its fields in the order they were made. A writer (serialised by `mu_`)
// that finds room fills one empty slot in place, with a release store, and then counts the
// field; a slot once filled never changes, so a reader sees a field either whole or not at
// all. The count publishes the field: a lookup answers only counted fields, so every view
// (Field, FieldN, FieldKeys, ForEachField) shows one state, and a field once found by one
// of them is shown by all later ones. A full table is copied into one of twice the size, which is
// then published; the old one is kept for readers that may still hold it and freed with the object.
// Tables therefore take at most twice the memory of the newest, and a field costs no copy of the
// whole map.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/json.h"
#include "rorozeze/data_type.h"

namespace rivezara::tsdb {

using errors::Error;
using rorozeze::DataType;

// One field of a measurement, never changed after it is published.
struct Field {
  // 1 for the measurement's first field, then counting up; only the low 8 bits are kept, so
  // the 256th field gets 0 and the ids repeat from there. Ids are not stored in the fields
  // index file.
  uint8_t ID = 0;
  std::string Name;
  DataType Type{};

  // JSON: "id", "name" and "type" (a number), each left out when zero or empty.
  template <class B>
  void Bind(B& b) {
    b.Field("id", ID, json::kOmitEmpty);
    b.Field("name", Name, json::kOmitEmpty);
    b.Field("type", Type, json::kOmitEmpty);
  }
};

class MeasurementFields {
 public:
  // Empty, with room for `expected` fields before its table grows.
  explicit MeasurementFields(size_t expected = 0);
  ~MeasurementFields();
  MeasurementFields(const MeasurementFields&) = delete;
  MeasurementFields& operator=(const MeasurementFields&) = delete;

  // Adds the field with the next id, or checks one that exists: another type gives
  // ErrFieldTypeConflict ("field type conflict") and changes nothing.
  Error CreateFieldIfNotExists(std::string_view name, DataType type);

  // The field, or null. The record lives as long as this object.
  const tsdb::Field* Field(std::string_view name) const;
  const tsdb::Field* FieldBytes(std::string_view name) const { return Field(name); }
  bool HasField(std::string_view name) const { return Field(name) != nullptr; }
  int FieldN() const;
  // The names, ascending by bytes.
  std::vector<std::string> FieldKeys() const;
  // A map from name to type, owned by the caller.
  std::map<std::string, DataType> FieldSet() const;
  // Calls fn for each field, in creation order, until it answers false. Fields added while
  // it runs are not visited.
  void ForEachField(const std::function<bool(std::string_view, DataType)>& fn) const;
  // Estimated memory: 32 + the sum over the fields of 56 + twice the name's length.
  int64_t bytes() const;

 private:
  struct Table;

  // Places `f` in `t`, which has room; the caller holds mu_.
  static void Insert(Table& t, const tsdb::Field* f, size_t hash);

  std::atomic<const Table*> table_;
  std::mutex mu_;  // writers only
  // Every table made, the published one last; all are freed with the object. Guarded by mu_.
  std::vector<std::unique_ptr<Table>> tables_;
  std::deque<tsdb::Field> records_;  // stable addresses; guarded by mu_
};

// HasField that answers false for an absent object.
inline bool HasField(const MeasurementFields* m, std::string_view name) {
  return m != nullptr && m->HasField(name);
}

}  // namespace rivezara::tsdb
