// The field catalogue of a shard: the MeasurementFields of every measurement, kept in the
// fields index file at a path fixed when the set is made.
//
// The fields index file:
//   offset 0  4 bytes  the magic 00 06 01 03
//   offset 4  rest     one MeasurementFieldSet message (tsdb/internal/meta.h): per measurement
//                      a MeasurementFields with the name as bytes and per field a Field with
//                      the name and the low 32 bits of its DataType. Ids are not stored, and
//                      measurements and fields stand in no fixed order.
// A set with no measurement has no file. Saving writes "<path>.tmp", created exclusively with
// synchronous writes and mode 0666 (before the umask), syncs and closes it, renames it over
// the path and syncs the directory, so a reader of the path sees the old file or the new one.
// The temporary file is removed on every way out once created. Loading removes a stale
// temporary file left by a crash (it would make every later save fail) and reads the file
// with every length checked: a damaged or truncated file gives an error naming the file and
// loads nothing. Loaded fields are numbered in file order from 1, as if created again. Two
// sets must not share a path: one's load would remove the other's save in progress.
//
// Locks: the set's read/write lock guards its map of measurements; it is taken before any
// MeasurementFields is read, and no operation takes a MeasurementFields' writer lock while
// holding it. A save holds the write lock for the whole file write, so look-ups wait for it.
// A field added to a measurement during a save may or may not reach the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/errors/result.h"
#include "platform/hash/hash.h"
#include "tsdb/measurement_fields.h"

namespace rivezara::tsdb {

using errors::Result;

// "\x00\x06\x01\x03".
inline constexpr std::string_view fieldsIndexMagicNumber{"\x00\x06\x01\x03", 4};

class MeasurementFieldSet {
 public:
  // An empty set for the file at `path`; nothing is read or written.
  explicit MeasurementFieldSet(std::string path);
  MeasurementFieldSet(const MeasurementFieldSet&) = delete;
  MeasurementFieldSet& operator=(const MeasurementFieldSet&) = delete;

  // The measurement's fields, or null. Callers may keep them: one removed from the set stays
  // usable by whoever holds it.
  std::shared_ptr<MeasurementFields> Fields(std::string_view name) const;
  std::shared_ptr<MeasurementFields> FieldsByString(std::string_view name) const {
    return Fields(name);
  }
  // The measurement's fields, created empty when missing; never null.
  std::shared_ptr<MeasurementFields> CreateFieldsIfNotExists(std::string_view name);
  // Removes the measurement; a missing one is no error.
  void Delete(std::string_view name);
  // Under the write lock, runs fn and removes the measurement unless fn fails, whose error
  // is then returned. fn must not call this set's operations.
  Error DeleteWithLock(std::string_view name, const std::function<Error()>& fn);
  bool IsEmpty() const;
  // Estimated memory: 24 + the sum over the measurements of (24 + the name's length + their
  // fields' bytes()) + 24 + the path's length.
  int64_t Bytes() const;
  // Writes the fields index file, or removes it when the set is empty.
  Error Save();

 private:
  friend Result<std::shared_ptr<MeasurementFieldSet>> NewMeasurementFieldSet(std::string path);

  // Measurement names come from points and files.
  using Map = hash::StringMap<std::shared_ptr<MeasurementFields>>;

  // The caller holds the write lock.
  Error saveNoLock();
  // Replaces the set's content with the file's.
  Error load();

  mutable std::shared_mutex mu_;
  Map fields_;
  const std::string path_;
};

// A set for the file at `path`, holding what the file holds; a missing file gives an
// empty set.
Result<std::shared_ptr<MeasurementFieldSet>> NewMeasurementFieldSet(std::string path);

}  // namespace rivezara::tsdb
