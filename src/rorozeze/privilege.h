// Per-database privileges, as statements require them and users hold them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rivezara::rorozeze {

// A privilege on one database. Values outside the four named ones may be stored (they come
// from encoded metadata) and have empty text.
enum Privilege : int32_t {
  NoPrivileges = 0,
  ReadPrivilege = 1,
  WritePrivilege = 2,
  AllPrivileges = 3,
};

// "NO PRIVILEGES", "READ", "WRITE", "ALL PRIVILEGES"; empty for any other value.
std::string_view String(Privilege p);

// What a statement needs to run: an administrator, or a privilege on a database (an empty
// Name is the query's default database).
struct ExecutionPrivilege {
  bool Admin = false;
  std::string Name;
  rorozeze::Privilege Privilege = NoPrivileges;
};

// Every entry must hold for the statement to run.
using ExecutionPrivileges = std::vector<ExecutionPrivilege>;

}  // namespace rivezara::rorozeze
