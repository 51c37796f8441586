/*
 * Prints a continuous query, works out the privileges it needs and checks its resampling window.
 * The SELECT held in source does much of the work: it writes its own text, reports its own
 * privileges and supplies the GROUP BY interval. The methods here tolerate a null source.
 */
#include "rorozeze/continuous_query.h"

#include "rorozeze/duration.h"
#include "rorozeze/quote.h"
#include "rorozeze/source.h"
#include "rorozeze/statement.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

void CreateContinuousQueryStatement::Write(std::string& out) const {
  out += "CREATE CONTINUOUS QUERY ";
  AppendQuoteIdent(out, name);
  out += " ON ";
  AppendQuoteIdent(out, database);
  out += ' ';
  // Each part ends with its own space, so BEGIN follows after exactly one space, with or without
  // RESAMPLE.
  if (resample_every > 0 || resample_for > 0) {
    out += "RESAMPLE ";
    if (resample_every > 0) {
      out += "EVERY ";
      AppendDuration(out, resample_every);
      out += ' ';
    }
    if (resample_for > 0) {
      out += "FOR ";
      AppendDuration(out, resample_for);
      out += ' ';
    }
  }
  out += "BEGIN ";
  if (source != nullptr) source->Write(out);
  out += " END";
}

errors::Result<ExecutionPrivileges> CreateContinuousQueryStatement::RequiredPrivileges() const {
  // Without its SELECT nothing can be judged: only an administrator may run it.
  if (source == nullptr) return AdminPrivileges();
  ExecutionPrivileges out{{false, database, ReadPrivilege}};
  // Both the target and its measurement may be null; either way the write privilege falls back to
  // database.
  const Measurement* target =
      source->target != nullptr ? source->target->measurement.get() : nullptr;
  out.push_back({false, target != nullptr ? target->database : std::string(), WritePrivilege});
  if (out.back().Name.empty()) out.back().Name = database;
  RZ_ASSIGN_OR_RETURN(const ExecutionPrivileges select, source->RequiredPrivileges());
  MergePrivileges(out, select, database);
  return out;
}

void CreateContinuousQueryStatement::WalkChildren(Visitor& v) {
  WalkSlot(v, source.get(), NodeKind::SelectStatement);
}

errors::Error CreateContinuousQueryStatement::validate() const {
  if (source == nullptr) return {};
  errors::Result<int64_t> interval = source->GroupByInterval();
  if (!interval.ok()) return interval.error();
  if (resample_for == 0) return {};
  int64_t minimum = *interval;
  // The longer of the two sets the minimum: GROUP BY 10m with EVERY 20m refuses FOR 15m and
  // accepts FOR 20m.
  if (resample_every != 0 && resample_every > minimum) minimum = resample_every;
  if (resample_for >= minimum) return {};
  return errors::Errorf(
      "FOR duration must be >= GROUP BY time duration: must be a minimum of {}, got {}",
      FormatDuration(minimum), FormatDuration(resample_for));
}

}  // namespace rivezara::rorozeze
