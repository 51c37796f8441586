// The process-wide registry of protocol-buffer enums, message types and schema files.
// Schema packages fill it once at start, on the starting thread; afterwards it is only read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rivezara::storage::reads::datatypes::protowire {

using EnumNames = std::map<int32_t, std::string>;   // number -> schema name
using EnumValues = std::map<std::string, int32_t>;  // schema name -> number

// Registers an enum's tables under its full name; a name registered before stops the process
// with "proto: duplicate enum registered: <name>". The tables must outlive the process.
void RegisterEnum(std::string_view name, const EnumValues& values, const EnumNames& names);
// The value table registered under `name`, or null.
const EnumValues* RegisteredEnumValues(std::string_view name);
const EnumNames* RegisteredEnumNames(std::string_view name);

// The value table of a name table.
EnumValues ValuesOf(const EnumNames& names);

// An enum value's text: its schema name, or the number in decimal when it has none.
std::string EnumText(const EnumNames& names, int32_t v);

enum class TypeKind { kMessage, kStringMap };
void RegisterType(std::string_view name, TypeKind kind = TypeKind::kMessage);
std::optional<TypeKind> RegisteredType(std::string_view name);

// Registers a schema file's gzip-compressed serialized descriptor under its file name.
void RegisterFile(std::string_view name, std::string compressed_descriptor);
// The compressed descriptor of a registered file; empty when none is registered.
std::string_view RegisteredFile(std::string_view name);

}  // namespace rivezara::storage::reads::datatypes::protowire
