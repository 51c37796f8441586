/*
 * Implements the in-memory side of the measurement catalogue: look-ups share the lock, while
 * creation, removal and saving take it exclusively. A set is obtained through the factory at the
 * end, which loads the file before handing the set out.
 */
#include "tsdb/field_set.h"

#include <mutex>

namespace rivezara::tsdb {

MeasurementFieldSet::MeasurementFieldSet(std::string path) : path_(std::move(path)) {}

std::shared_ptr<MeasurementFields> MeasurementFieldSet::Fields(std::string_view name) const {
  std::shared_lock lock(mu_);
  auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : it->second;
}

std::shared_ptr<MeasurementFields> MeasurementFieldSet::CreateFieldsIfNotExists(
    std::string_view name) {
  // The shared lock is released before the exclusive one is taken, so another thread may add the
  // name in between; the second find makes both callers get the same object.
  if (auto found = Fields(name)) return found;
  std::unique_lock lock(mu_);
  auto it = fields_.find(name);
  if (it == fields_.end()) {
    it = fields_.emplace(std::string(name), std::make_shared<MeasurementFields>()).first;
  }
  return it->second;
}

void MeasurementFieldSet::Delete(std::string_view name) {
  std::unique_lock lock(mu_);
  if (auto it = fields_.find(name); it != fields_.end()) fields_.erase(it);
}

Error MeasurementFieldSet::DeleteWithLock(std::string_view name, const std::function<Error()>& fn) {
  std::unique_lock lock(mu_);
  // Runs before the erase, so a failure leaves the map as it was.
  RZ_RETURN_IF_ERROR(fn());
  if (auto it = fields_.find(name); it != fields_.end()) fields_.erase(it);
  return Error();
}

bool MeasurementFieldSet::IsEmpty() const {
  std::shared_lock lock(mu_);
  return fields_.empty();
}

int64_t MeasurementFieldSet::Bytes() const {
  std::shared_lock lock(mu_);
  int64_t b = 24;
  for (const auto& [name, mf] : fields_) {
    b += 24 + static_cast<int64_t>(name.size()) + mf->bytes();
  }
  return b + 24 + static_cast<int64_t>(path_.size());
}

Error MeasurementFieldSet::Save() {
  std::unique_lock lock(mu_);
  return saveNoLock();
}

Result<std::shared_ptr<MeasurementFieldSet>> NewMeasurementFieldSet(std::string path) {
  auto set = std::make_shared<MeasurementFieldSet>(std::move(path));
  // On a failed load the half-made set is dropped and the caller gets only the error.
  RZ_RETURN_IF_ERROR(set->load());
  return set;
}

}  // namespace rivezara::tsdb
