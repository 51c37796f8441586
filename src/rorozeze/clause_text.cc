/*
 * Builds the tail of a statement's text by appending to the caller's string. The Append functions
 * test for their own clause and write nothing when it is absent, so WriteShow can call them one
 * after another in grammar order. A clause brings its own leading space and leaves none behind,
 * which keeps the spacing right whichever clauses are missing.
 */
#include "rorozeze/clause_text.h"

#include "rorozeze/field.h"
#include "rorozeze/literal.h"
#include "rorozeze/quote.h"
#include "rorozeze/sort.h"
#include "rorozeze/source.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {

void AppendOn(std::string& out, const std::string& database) {
  if (database.empty()) return;
  out += " ON ";
  AppendQuoteIdent(out, database);
}

void AppendFrom(std::string& out, const Sources* sources) {
  if (sources == nullptr) return;
  out += " FROM ";
  sources->Write(out);
}

void AppendWhere(std::string& out, const Expr* condition) {
  if (condition == nullptr) return;
  out += " WHERE ";
  condition->Write(out);
}

void AppendGroupBy(std::string& out, const Dimensions* dimensions) {
  if (dimensions == nullptr || dimensions->empty()) return;
  out += " GROUP BY ";
  dimensions->Write(out);
}

void AppendOrderBy(std::string& out, const SortFields* sort_fields) {
  if (sort_fields == nullptr || sort_fields->empty()) return;
  out += " ORDER BY ";
  sort_fields->Write(out);
}

void AppendCount(std::string& out, std::string_view keyword, int64_t n) {
  if (n <= 0) return;
  out += keyword;
  out += std::to_string(n);
}

namespace {

// " WITH KEY = host", " WITH KEY IN (a, b)", " WITH KEY =~ /h.*/": a text key is a name.
void AppendTagKey(std::string& out, Token op, const Literal& key) {
  out += " WITH KEY ";
  out += String(op);
  out += ' ';
  // A string literal is printed as an identifier, without the single quotes of a string. Other
  // literals keep their own form.
  if (const auto* s = key.As<StringLiteral>()) {
    AppendQuoteIdent(out, s->val);
  } else {
    key.Write(out);
  }
}

}  // namespace

void WriteShow(std::string& out, const ShowClauses& c) {
  out += c.head;
  // The null test only guards the dereference; AppendOn drops an empty name, so null and empty
  // both give no ON.
  if (c.database != nullptr) AppendOn(out, *c.database);
  AppendFrom(out, c.sources);
  if (c.key != nullptr) AppendTagKey(out, c.op, *c.key);
  AppendWhere(out, c.condition);
  AppendGroupBy(out, c.dimensions);
  AppendOrderBy(out, c.sort_fields);
  AppendCount(out, " LIMIT ", c.limit);
  AppendCount(out, " OFFSET ", c.offset);
  AppendCount(out, " SLIMIT ", c.slimit);
  AppendCount(out, " SOFFSET ", c.soffset);
}

}  // namespace rivezara::rorozeze
