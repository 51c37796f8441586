/*
 * Keeps the fields of a measurement in an open-addressing hash table that readers search without a
 * lock while writers take turns under mu_. A new field is stored in records_, entered into the
 * newest table and made visible by raising that table's count. A full table is first copied into
 * one twice the size, which is published through table_ once the new field is in it. Older tables
 * stay in tables_, so a reader still working on one keeps valid memory.
 */
#include "tsdb/measurement_fields.h"

#include <algorithm>

#include "platform/hash/hash.h"
#include "tsdb/errors.h"

namespace rivezara::tsdb {

namespace {

// Must be a power of two, since Table uses capacity - 1 as a bit mask; doubling keeps it one.
constexpr size_t kFirstCapacity = 8;

// Field names come from points and files: the keyed hash, which no writer can make collide.
size_t HashOf(std::string_view name) { return hash::String{}(name); }

}  // namespace

struct MeasurementFields::Table {
  struct Slot {
    std::atomic<const tsdb::Field*> field{nullptr};
    // Written before `field` is released, never after.
    size_t hash = 0;
    size_t index = 0;  // the field's place in `order`
  };

  explicit Table(size_t capacity)
      : mask(capacity - 1),
        slots(new Slot[capacity]),
        order(new const tsdb::Field*[capacity / 2]) {}

  // At most half the slots are filled, so a probe for an absent name is sure to reach an empty
  // slot and stop.
  size_t room() const { return (mask + 1) / 2; }

  const size_t mask;
  const std::unique_ptr<Slot[]> slots;
  // Fields in creation order; the first `n` are published. A field's slot is filled before
  // `n` counts it, so a lookup answers only fields below `n`: the count is the one point
  // where a field becomes visible to every reader at once.
  const std::unique_ptr<const tsdb::Field*[]> order;
  std::atomic<size_t> n{0};
};

MeasurementFields::MeasurementFields(size_t expected) {
  size_t capacity = kFirstCapacity;
  while (capacity / 2 < expected) capacity *= 2;
  tables_.push_back(std::make_unique<Table>(capacity));
  table_.store(tables_.back().get(), std::memory_order_release);
}

MeasurementFields::~MeasurementFields() = default;

const Field* MeasurementFields::Field(std::string_view name) const {
  const Table& t = *table_.load(std::memory_order_acquire);
  const size_t hash = HashOf(name);
  for (size_t i = hash & t.mask;; i = (i + 1) & t.mask) {
    const Table::Slot& slot = t.slots[i];
    const tsdb::Field* f = slot.field.load(std::memory_order_acquire);
    if (f == nullptr) return nullptr;
    if (slot.hash == hash && f->Name == name) {
      // A slot found at or above the count belongs to an insertion still under way and is reported
      // as absent.
      return slot.index < t.n.load(std::memory_order_acquire) ? f : nullptr;
    }
  }
}

// The caller must hold mu_ or own a table not yet shared, make sure there is room, and pass a name
// the table lacks.
void MeasurementFields::Insert(Table& t, const tsdb::Field* f, size_t hash) {
  size_t i = hash & t.mask;
  while (t.slots[i].field.load(std::memory_order_relaxed) != nullptr) i = (i + 1) & t.mask;
  const size_t n = t.n.load(std::memory_order_relaxed);
  t.slots[i].hash = hash;
  t.slots[i].index = n;
  t.slots[i].field.store(f, std::memory_order_release);
  t.order[n] = f;
  t.n.store(n + 1, std::memory_order_release);
}

Error MeasurementFields::CreateFieldIfNotExists(std::string_view name, DataType type) {
  auto check = [type](const tsdb::Field& f) {
    return f.Type != type ? ErrFieldTypeConflict : Error();
  };
  if (const tsdb::Field* f = Field(name)) return check(*f);

  std::lock_guard lock(mu_);
  // Another writer may have added the name between the first lookup and the lock.
  if (const tsdb::Field* f = Field(name)) return check(*f);

  Table* t = tables_.back().get();
  const size_t n = t->n.load(std::memory_order_relaxed);
  if (n == t->room()) {
    auto bigger = std::make_unique<Table>(2 * (t->mask + 1));
    // Going through `order` gives the fields the same indexes as before. With 8 slots, the fifth
    // field triggers this and gets 16.
    for (size_t i = 0; i < n; ++i) Insert(*bigger, t->order[i], HashOf(t->order[i]->Name));
    tables_.push_back(std::move(bigger));
    t = tables_.back().get();
  }
  // The tables keep plain pointers to the record, so records_ must not move its elements.
  const tsdb::Field& f =
      records_.emplace_back(tsdb::Field{static_cast<uint8_t>(n + 1), std::string(name), type});
  Insert(*t, &f, HashOf(name));
  table_.store(t, std::memory_order_release);
  return Error();
}

int MeasurementFields::FieldN() const {
  return static_cast<int>(
      table_.load(std::memory_order_acquire)->n.load(std::memory_order_acquire));
}

void MeasurementFields::ForEachField(
    const std::function<bool(std::string_view, DataType)>& fn) const {
  const Table& t = *table_.load(std::memory_order_acquire);
  // Loaded once: fields added during the walk are not visited.
  const size_t n = t.n.load(std::memory_order_acquire);
  for (size_t i = 0; i < n; ++i) {
    if (!fn(t.order[i]->Name, t.order[i]->Type)) return;
  }
}

std::vector<std::string> MeasurementFields::FieldKeys() const {
  std::vector<std::string> keys;
  // Just a size hint, as fields may be added before the walk below loads its own count.
  keys.reserve(FieldN());
  ForEachField([&keys](std::string_view name, DataType) {
    keys.emplace_back(name);
    return true;
  });
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::map<std::string, DataType> MeasurementFields::FieldSet() const {
  std::map<std::string, DataType> set;
  ForEachField([&set](std::string_view name, DataType type) {
    set.emplace(name, type);
    return true;
  });
  return set;
}

int64_t MeasurementFields::bytes() const {
  // One field named "value" gives 32 + 56 + 2 * 5 = 98.
  int64_t b = 32;
  ForEachField([&b](std::string_view name, DataType) {
    b += 56 + 2 * static_cast<int64_t>(name.size());
    return true;
  });
  return b;
}

}  // namespace rivezara::tsdb
