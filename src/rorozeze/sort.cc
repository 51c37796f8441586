/*
 * Prints ORDER BY entries and their joined list; a nameless entry is its direction alone, without
 * a leading space.
 */
#include "rorozeze/sort.h"

#include "rorozeze/clause_text.h"

namespace rivezara::rorozeze {

void SortField::Write(std::string& out) const {
  if (!name.empty()) {
    out += name;
    out += ' ';
  }
  out += ascending ? "ASC" : "DESC";
}

void SortFields::Write(std::string& out) const { WriteJoined(out, *this); }

}  // namespace rivezara::rorozeze
