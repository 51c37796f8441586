/*
 * Prints the two subscription statements as query text, appended to whatever the caller's string
 * already holds. One helper writes the name and policy for both, so they quote these alike.
 */
#include "rorozeze/subscription.h"

#include "rorozeze/quote.h"

namespace rivezara::rorozeze {

namespace {

// "s ON db.rp", each name as an identifier.
void AppendOnPolicy(std::string& out, const SubscriptionStatement& s) {
  AppendQuoteIdent(out, s.name);
  out += " ON ";
  AppendQuoteIdent(out, s.database);
  out += '.';
  AppendQuoteIdent(out, s.retention_policy);
}

}  // namespace

void CreateSubscriptionStatement::Write(std::string& out) const {
  out += "CREATE SUBSCRIPTION ";
  AppendOnPolicy(out, *this);
  out += " DESTINATIONS ";
  out += mode;
  out += ' ';
  for (size_t i = 0; i < destinations.size(); ++i) {
    // The comma goes before each destination but the first; an empty list leaves the text ending
    // in a space.
    if (i > 0) out += ", ";
    AppendQuoteString(out, destinations[i]);
  }
}

void DropSubscriptionStatement::Write(std::string& out) const {
  out += "DROP SUBSCRIPTION ";
  AppendOnPolicy(out, *this);
}

}  // namespace rivezara::rorozeze
