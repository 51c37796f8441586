/*
 * Prints measurements and INTO clauses, and copies measurements. Both printers use the same
 * qualifier writer. After it a measurement prints the first of these that it has: system iterator,
 * name, compiled regex. Target deals with a missing measurement or an empty name itself and
 * delegates only named ones.
 */
#include "rorozeze/measurement.h"

#include "rorozeze/quote.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

void Measurement::WriteQualifier(std::string& out) const {
  if (!database.empty()) {
    AppendQuoteIdent(out, database);
    out += '.';
  }
  if (!retention_policy.empty()) AppendQuoteIdent(out, retention_policy);
  // Written when either part is present, so a database without a policy gets two dots: "db" and
  // "cpu" give db..cpu.
  if (!database.empty() || !retention_policy.empty()) out += '.';
}

void Measurement::Write(std::string& out) const {
  WriteQualifier(out);
  if (!name.empty() && system_iterator.empty()) {
    AppendQuoteIdent(out, name);
  } else if (!system_iterator.empty()) {
    AppendQuoteIdent(out, system_iterator);
  } else if (regex != nullptr && regex->val != nullptr) {
    regex->Write(out);
  } else if (!is_target) {
    // A source named "" (FROM "") prints so, or its text would lose the source.
    AppendQuoteIdent(out, name);
  }
}

std::unique_ptr<Measurement> Measurement::Clone() const {
  auto m = std::make_unique<Measurement>();
  m->database = database;
  m->retention_policy = retention_policy;
  m->name = name;
  if (regex != nullptr && regex->val != nullptr) m->regex = CloneRegexLiteral(regex.get());
  m->is_target = is_target;
  m->system_iterator = system_iterator;
  return m;
}

void Target::Write(std::string& out) const {
  out += "INTO ";
  if (measurement == nullptr) {
    out += ":MEASUREMENT";
  } else if (measurement->name.empty()) {
    // Comparing lengths afterwards tells whether a qualifier was written, without repeating its
    // conditions here.
    const size_t start = out.size();
    measurement->WriteQualifier(out);
    // ":MEASUREMENT" reads back only after a qualifier; a bare empty name reads as itself.
    out += out.size() == start ? "\"\"" : ":MEASUREMENT";
  } else {
    measurement->Write(out);
  }
}

// The measurement may be null, so the kind is passed along for the visitor.
void Target::WalkChildren(Visitor& v) { WalkSlot(v, measurement.get(), NodeKind::Measurement); }

}  // namespace rivezara::rorozeze
