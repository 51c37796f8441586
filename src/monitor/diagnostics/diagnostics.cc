#include "monitor/diagnostics/diagnostics.h"

namespace rivezara::monitor::diagnostics {

Diagnostics NewDiagnostics(std::vector<std::string> columns) {
  return Diagnostics{std::move(columns), {}};
}

Diagnostics RowFromMap(const std::map<std::string, Value>& values) {
  // std::map orders its keys by byte value already.
  Diagnostics d;
  Row row;
  for (const auto& [key, value] : values) {
    d.Columns.push_back(key);
    row.push_back(value);
  }
  d.AddRow(std::move(row));
  return d;
}

}  // namespace rivezara::monitor::diagnostics
