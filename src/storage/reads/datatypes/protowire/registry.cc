/*
 * Keeps four name-keyed maps behind free functions: enum value tables, enum name tables, type
 * kinds and compressed schema files. They live in one object that the first call creates, and no
 * lock guards them, so registration must be over before other threads look anything up. The enum
 * maps point at the caller's tables, while file contents are moved in and owned here. Repeated
 * names differ by map: an enum stops the process, a type keeps its first kind, and a file takes
 * the newest contents.
 */
#include "storage/reads/datatypes/protowire/registry.h"

#include <functional>

#include "platform/errors/errors.h"

namespace rivezara::storage::reads::datatypes::protowire {

namespace {

struct Registry {
  // The transparent comparator lets lookups take a string_view without building a std::string.
  std::map<std::string, const EnumValues*, std::less<>> enum_values;
  std::map<std::string, const EnumNames*, std::less<>> enum_names;
  std::map<std::string, TypeKind, std::less<>> types;
  std::map<std::string, std::string, std::less<>> files;
};

// Built on first use so that registration from any static initializer finds it ready.
Registry& Get() {
  // Never deleted, so lookups made during static destruction still work.
  static Registry* registry = new Registry();
  return *registry;
}

template <class Map>
auto Find(const Map& map, std::string_view name) -> typename Map::mapped_type {
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

void RegisterEnum(std::string_view name, const EnumValues& values, const EnumNames& names) {
  Registry& r = Get();
  if (r.enum_values.contains(name) || r.enum_names.contains(name)) {
    errors::Panic(fmt::format("proto: duplicate enum registered: {}", name));
  }
  r.enum_values.emplace(name, &values);
  r.enum_names.emplace(name, &names);
}

const EnumValues* RegisteredEnumValues(std::string_view name) {
  return Find(Get().enum_values, name);
}

const EnumNames* RegisteredEnumNames(std::string_view name) { return Find(Get().enum_names, name); }

EnumValues ValuesOf(const EnumNames& names) {
  EnumValues values;
  for (const auto& [number, name] : names) values.emplace(name, number);
  return values;
}

std::string EnumText(const EnumNames& names, int32_t v) {
  auto it = names.find(v);
  return it == names.end() ? std::to_string(v) : it->second;
}

void RegisterType(std::string_view name, TypeKind kind) { Get().types.emplace(name, kind); }

std::optional<TypeKind> RegisteredType(std::string_view name) {
  const auto& types = Get().types;
  auto it = types.find(name);
  if (it == types.end()) return std::nullopt;
  return it->second;
}

void RegisterFile(std::string_view name, std::string compressed_descriptor) {
  Get().files.insert_or_assign(std::string(name), std::move(compressed_descriptor));
}

std::string_view RegisteredFile(std::string_view name) {
  const auto& files = Get().files;
  auto it = files.find(name);
  // The view points into the stored string; registering the same file name again would invalidate
  // it.
  return it == files.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace rivezara::storage::reads::datatypes::protowire
