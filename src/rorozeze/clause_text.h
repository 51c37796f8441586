// Pieces of statement text shared by the statement printers: lists, and the optional
// clauses that SELECT and SHOW statements write in their fixed order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rorozeze/node.h"

namespace rivezara::rorozeze {

class Dimensions;
class SortFields;
class Sources;

// The texts of the list's entries joined by `separator`.
template <class List>
void WriteJoined(std::string& out, const List& list, std::string_view separator = ", ") {
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += separator;
    list[i]->Write(out);
  }
}

// " ON db", when `database` is not empty; the name as an identifier.
void AppendOn(std::string& out, const std::string& database);
// " FROM " and the sources, whenever the list is present (an empty one too).
void AppendFrom(std::string& out, const Sources* sources);
// " WHERE " and the condition, when present.
void AppendWhere(std::string& out, const Expr* condition);
// " GROUP BY " and the dimensions, when there are any.
void AppendGroupBy(std::string& out, const Dimensions* dimensions);
// " ORDER BY " and the sort fields, when there are any.
void AppendOrderBy(std::string& out, const SortFields* sort_fields);
// `keyword` (" LIMIT ") and the value, when it is greater than 0.
void AppendCount(std::string& out, std::string_view keyword, int64_t n);

// The clauses of a SHOW statement, written in this order after `head` ("SHOW SERIES"):
// ON, FROM, WITH KEY (when `key` is set), WHERE, GROUP BY, ORDER BY, LIMIT, OFFSET, SLIMIT,
// SOFFSET. A piece that a statement lacks is left at its empty value.
struct ShowClauses {
  std::string_view head;
  const std::string* database = nullptr;
  const Sources* sources = nullptr;
  Token op{};
  const Literal* key = nullptr;
  const Expr* condition = nullptr;
  const Dimensions* dimensions = nullptr;
  const SortFields* sort_fields = nullptr;
  int64_t limit = 0;
  int64_t offset = 0;
  int64_t slimit = 0;
  int64_t soffset = 0;
};
void WriteShow(std::string& out, const ShowClauses& c);

}  // namespace rivezara::rorozeze
