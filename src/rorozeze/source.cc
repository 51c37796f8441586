/*
 * Prints and traverses FROM lists and works out the read privileges they demand. A measurement
 * asks for read on its own database; a subquery asks its SELECT, so requirements climb out of
 * nested queries without being merged. ReadWithSources and ReadWithSource then put the statement's
 * own database first and let MergePrivileges fill in unnamed databases and drop repeats. A source
 * that yields no requirement is an error that ends the whole computation, so these two return no
 * partial list.
 */
#include "rorozeze/source.h"

#include <functional>
#include <string_view>
#include <unordered_set>

#include "platform/hash/hash.h"
#include "rorozeze/clause_text.h"
#include "rorozeze/select.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

// Defined here, where SelectStatement is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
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

// Goes depth first, so a subquery's measurements stand at its position: `a, (SELECT v FROM b, c),
// d` gives a, b, c, d.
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
      // Fetched into a list of its own, so a failing subquery adds nothing to `out`.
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

namespace {

// An entry as the merge compares it; `name` points into an entry of the merged list.
struct EntryKey {
  bool admin;
  Privilege privilege;
  std::string_view name;
  bool operator==(const EntryKey&) const = default;
};

// The names are a query's: a keyed hash, which the query cannot make collide.
struct EntryKeyHash {
  size_t operator()(const EntryKey& k) const {
    // The shift leaves the lowest bit to the admin flag, so the two fields cannot cancel each
    // other out.
    return hash::String{}(k.name) ^ (size_t(k.privilege) << 1) ^ size_t(k.admin);
  }
};

}  // namespace

void MergePrivileges(ExecutionPrivileges& out, const ExecutionPrivileges& entries,
                     const std::string& database) {
  // A FROM list may name tens of thousands of databases: a set keeps the merge linear. No
  // push_back below reallocates, so the names the keys point into stay where they are.
  out.reserve(out.size() + entries.size());
  std::unordered_set<EntryKey, EntryKeyHash> held;
  held.reserve(out.size() + entries.size());
  for (const ExecutionPrivilege& o : out) held.insert({o.Admin, o.Privilege, o.Name});
  for (ExecutionPrivilege e : entries) {
    // Filled in before the lookup so that defaults count as duplicates: with `db` already held, an
    // unnamed read becomes a read on `db` and is skipped. An admin entry keeps its empty name.
    if (!e.Admin && e.Name.empty()) e.Name = database;
    if (held.contains({e.Admin, e.Privilege, e.Name})) continue;
    out.push_back(std::move(e));
    // Keyed on the stored entry, since `e` has been moved from and ends with this iteration.
    held.insert({out.back().Admin, out.back().Privilege, out.back().Name});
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
