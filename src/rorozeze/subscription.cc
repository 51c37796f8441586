#include "rorozeze/subscription.h"

#include "rorozeze/quote.h"

namespace rivezara::rorozeze {

namespace {

// " s ON db.rp", each name as an identifier.
void AppendOnPolicy(std::string& out, const std::string& name, const std::string& database,
                    const std::string& retention_policy) {
  AppendQuoteIdent(out, name);
  out += " ON ";
  AppendQuoteIdent(out, database);
  out += '.';
  AppendQuoteIdent(out, retention_policy);
}

}  // namespace

void CreateSubscriptionStatement::Write(std::string& out) const {
  out += "CREATE SUBSCRIPTION ";
  AppendOnPolicy(out, name, database, retention_policy);
  out += " DESTINATIONS ";
  out += mode;
  out += ' ';
  for (size_t i = 0; i < destinations.size(); ++i) {
    if (i > 0) out += ", ";
    AppendQuoteString(out, destinations[i]);
  }
}

void DropSubscriptionStatement::Write(std::string& out) const {
  out += "DROP SUBSCRIPTION ";
  AppendOnPolicy(out, name, database, retention_policy);
}

}  // namespace rivezara::rorozeze
