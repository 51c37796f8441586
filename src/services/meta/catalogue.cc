// Databases, retention policies, continuous queries and subscriptions of the catalogue.
#include "services/meta/data.h"
#include "services/meta/errors.h"
#include "services/meta/lists.h"
#include "services/meta/text.h"

namespace rivezara::services::meta {

namespace {

// Callers pass the error to return for an empty name. The length is counted in bytes, so a name
// with non-ASCII letters reaches the limit with fewer characters.
Error CheckName(std::string_view name, const Error& required) {
  if (name.empty()) return required;
  if (name.size() > MaxNameLen) return ErrNameTooLong;
  return Error();
}

}  // namespace

Error Data::CreateDatabase(std::string_view name) {
  RZ_RETURN_IF_ERROR(CheckName(name, ErrDatabaseNameRequired));
  // Creating a database that exists succeeds and leaves its policies and other contents alone.
  if (Database(name) != nullptr) return Error();
  DatabaseInfo db;
  db.Name = std::string(name);
  Databases.push_back(std::move(db));
  return Error();
}

void Data::DropDatabase(std::string_view name) {
  // When no such database exists, users keep any privileges recorded under that name.
  if (!EraseByName(Databases, name)) return;
  const std::string key(name);
  for (UserInfo& u : Users) u.Privileges.erase(key);
}

// The caller's rp is changed as well: its group duration is normalised in place, and this remains
// even if a later check fails.
Error Data::CreateRetentionPolicy(std::string_view database, RetentionPolicyInfo* rp,
                                  bool make_default) {
  if (rp == nullptr) return ErrRetentionPolicyRequired;
  RZ_RETURN_IF_ERROR(CheckName(rp->Name, ErrRetentionPolicyNameRequired));
  if (rp->ReplicaN < 1) return ErrReplicationFactorTooLow;
  // Normalised before the comparisons so that they use the effective value. A retention of 30
  // minutes with a group duration of 0 gets 1-hour groups and is then refused, as 30 minutes is
  // less than 1 hour.
  rp->ShardGroupDuration = normalisedShardDuration(rp->ShardGroupDuration, rp->Duration);
  // A Duration of 0 means keep for ever, so any group duration fits it.
  if (rp->Duration > 0 && rp->Duration < rp->ShardGroupDuration) return ErrIncompatibleDurations;

  DatabaseInfo* db = Database(database);
  if (db == nullptr) return ::rivezara::ErrDatabaseNotFound(database);
  if (const RetentionPolicyInfo* have = db->RetentionPolicy(rp->Name); have != nullptr) {
    // Repeating a create succeeds only when these three settings agree. Other parts of the policy,
    // such as its subscriptions, are not compared.
    if (have->ReplicaN != rp->ReplicaN || have->Duration != rp->Duration ||
        have->ShardGroupDuration != rp->ShardGroupDuration) {
      return ErrRetentionPolicyExists;
    }
    // An existing policy is not made the default from here; UpdateRetentionPolicy can do that.
    if (make_default && db->DefaultRetentionPolicy != rp->Name) return ErrRetentionPolicyConflict;
    return Error();
  }
  db->RetentionPolicies.push_back(*rp);
  if (make_default) db->DefaultRetentionPolicy = rp->Name;
  return Error();
}

Error Data::UpdateRetentionPolicy(std::string_view database, std::string_view name,
                                  const RetentionPolicyUpdate& update, bool make_default) {
  DatabaseInfo* db = Database(database);
  if (db == nullptr) return ::rivezara::ErrDatabaseNotFound(database);
  // An empty name finds the default policy.
  RetentionPolicyInfo* rp = db->RetentionPolicy(name);
  if (rp == nullptr) return ::rivezara::ErrRetentionPolicyNotFound(name);
  // Compared with the name as passed in, so a default policy reached through the empty name cannot
  // be "renamed" to the name it already has.
  if (update.Name && *update.Name != name && db->RetentionPolicy(*update.Name) != nullptr) {
    return ErrRetentionPolicyNameExists;
  }
  // 0 is exempt because it means for ever. Negative durations are refused here.
  if (update.Duration && *update.Duration != 0 && *update.Duration < MinRetentionPolicyDuration) {
    return ErrRetentionPolicyDurationTooLow;
  }
  if (update.Duration && *update.Duration > 0) {
    // Uses the group duration as given, before normalising: a 0 passes and is worked out further
    // down. Without a new one the stored value counts, so a policy with 7-day groups cannot be cut
    // to a retention of 3 days.
    const int64_t sgd = update.ShardGroupDuration.value_or(rp->ShardGroupDuration);
    if (*update.Duration < sgd) return ErrIncompatibleDurations;
  }
  // Only the group duration changes here, so it is held against the stored retention. With 1 day
  // retained, groups of 2 days are refused.
  if (!update.Duration && rp->Duration > 0 && update.ShardGroupDuration &&
      rp->Duration < *update.ShardGroupDuration) {
    return ErrIncompatibleDurations;
  }

  // Every check lies above this line, so a refused update changes nothing.
  if (update.Name) rp->Name = *update.Name;
  if (update.Duration) rp->Duration = *update.Duration;
  if (update.ReplicaN) rp->ReplicaN = *update.ReplicaN;
  if (update.ShardGroupDuration) {
    // Must follow the assignment of Duration, because a 0 is derived from the new retention: 3
    // days gives groups of 1 day.
    rp->ShardGroupDuration = normalisedShardDuration(*update.ShardGroupDuration, rp->Duration);
  }
  // rp->Name may be the new name by now. Without make_default, renaming the default policy leaves
  // the old name in DefaultRetentionPolicy.
  if (make_default && db->DefaultRetentionPolicy != rp->Name) {
    db->DefaultRetentionPolicy = rp->Name;
  }
  return Error();
}

void Data::DropRetentionPolicy(std::string_view database, std::string_view name) {
  // The name is matched literally, with no fallback to the default for an empty one.
  // DefaultRetentionPolicy keeps its value even when that policy is dropped.
  if (DatabaseInfo* db = Database(database)) EraseByName(db->RetentionPolicies, name);
}

Error Data::CreateContinuousQuery(std::string_view database, std::string_view name,
                                  std::string_view query) {
  DatabaseInfo* db = Database(database);
  if (db == nullptr) return ::rivezara::ErrDatabaseNotFound(database);
  if (const ContinuousQueryInfo* cq = FindByName(db->ContinuousQueries, name)) {
    // Names are matched exactly but query texts without regard to case. The text stored first is
    // kept.
    return ToLower(cq->Query) == ToLower(query) ? Error() : ErrContinuousQueryExists;
  }
  db->ContinuousQueries.push_back({std::string(name), std::string(query)});
  return Error();
}

void Data::DropContinuousQuery(std::string_view database, std::string_view name) {
  if (DatabaseInfo* db = Database(database)) EraseByName(db->ContinuousQueries, name);
}

Error Data::CreateSubscription(std::string_view database, std::string_view rp,
                               std::string_view name, std::string_view mode,
                               const std::vector<std::string>& destinations) {
  // Checked before any lookup, so a bad URL is reported even when the database does not exist.
  for (const std::string& d : destinations) {
    if (!validateURL(d)) return ErrInvalidSubscriptionURL(d);
  }
  // A missing database comes back as an error and a missing policy as null, hence the two steps.
  RZ_ASSIGN_OR_RETURN(RetentionPolicyInfo * policy, RetentionPolicy(database, rp));
  if (policy == nullptr) return ::rivezara::ErrRetentionPolicyNotFound(rp);
  if (FindByName(policy->Subscriptions, name) != nullptr) return ErrSubscriptionExists;
  policy->Subscriptions.push_back({std::string(name), std::string(mode), destinations});
  return Error();
}

Error Data::DropSubscription(std::string_view database, std::string_view rp,
                             std::string_view name) {
  RZ_ASSIGN_OR_RETURN(RetentionPolicyInfo * policy, RetentionPolicy(database, rp));
  if (policy == nullptr) return ::rivezara::ErrRetentionPolicyNotFound(rp);
  // Unlike the other drops here, removing something that is not there is an error.
  return EraseByName(policy->Subscriptions, name) ? Error() : ErrSubscriptionNotFound;
}

}  // namespace rivezara::services::meta
