#include "rorozeze/source.h"

#include <algorithm>

#include "rorozeze/clause_text.h"
#include "rorozeze/select.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

SubQuery::SubQuery(std::unique_ptr<SelectStatement> s) : statement(std::move(s)) {}
SubQuery::~SubQuery() = default;

void SubQuery::Write(std::string& out) const {
  out += '(';
  if (statement != nullptr) statement->Write(out);
  out += ')';
}

void SubQuery::WalkChildren(Visitor& v) { WalkSlot(v, statement.get(), NodeKind::SelectStatement); }

void SubQuery::RewriteChildren(Rewriter& r) { RewriteSlot(r, statement); }

void Sources::Write(std::string& out) const { WriteJoined(out, *this); }

namespace {

void AppendMeasurements(const Sources& sources, std::vector<const Measurement*>& out) {
  for (const auto& s : sources) {
    if (s == nullptr) continue;
    if (const auto* m = s->As<Measurement>()) {
      out.push_back(m);
    } else if (const auto* q = s->As<SubQuery>()) {
      if (q->statement != nullptr && q->statement->sources != nullptr) {
        AppendMeasurements(*q->statement->sources, out);
      }
    }
  }
}

}  // namespace

std::vector<const Measurement*> Sources::Measurements() const {
  std::vector<const Measurement*> out;
  AppendMeasurements(*this, out);
  return out;
}

errors::Error AppendSourcePrivileges(const Source* source, ExecutionPrivileges& out) {
  if (source != nullptr) {
    if (const auto* m = source->As<Measurement>()) {
      out.push_back({false, m->database, ReadPrivilege});
      return {};
    }
    const auto* q = source->As<SubQuery>();
    if (q != nullptr && q->statement != nullptr) {
      RZ_ASSIGN_OR_RETURN(ExecutionPrivileges inner, q->statement->RequiredPrivileges());
      out.insert(out.end(), inner.begin(), inner.end());
      return {};
    }
  }
  return errors::Errorf("invalid source: {}", source != nullptr ? source->String() : "<nil>");
}

errors::Result<ExecutionPrivileges> Sources::RequiredPrivileges() const {
  ExecutionPrivileges out;
  for (const auto& s : *this) RZ_RETURN_IF_ERROR(AppendSourcePrivileges(s.get(), out));
  return out;
}

void MergePrivileges(ExecutionPrivileges& out, const ExecutionPrivileges& entries,
                     const std::string& database) {
  for (ExecutionPrivilege e : entries) {
    if (!e.Admin && e.Name.empty()) e.Name = database;
    const bool held = std::any_of(out.begin(), out.end(), [&](const ExecutionPrivilege& o) {
      return o.Admin == e.Admin && o.Name == e.Name && o.Privilege == e.Privilege;
    });
    if (!held) out.push_back(std::move(e));
  }
}

errors::Result<ExecutionPrivileges> ReadWithSources(const std::string& database,
                                                    const Sources* sources) {
  ExecutionPrivileges out{{false, database, ReadPrivilege}};
  if (sources != nullptr) {
    RZ_ASSIGN_OR_RETURN(const ExecutionPrivileges entries, sources->RequiredPrivileges());
    MergePrivileges(out, entries, database);
  }
  return out;
}

errors::Result<ExecutionPrivileges> ReadWithSource(const std::string& database,
                                                   const Source* source) {
  ExecutionPrivileges out{{false, database, ReadPrivilege}};
  if (source != nullptr) {
    ExecutionPrivileges entries;
    RZ_RETURN_IF_ERROR(AppendSourcePrivileges(source, entries));
    MergePrivileges(out, entries, database);
  }
  return out;
}

}  // namespace rivezara::rorozeze
