// Copying databases out of another catalogue (a backup's) under fresh ids.
#include "services/meta/data.h"
#include "services/meta/errors.h"

namespace rivezara::services::meta {

// An empty backup_db imports the whole source, and the other three names are then ignored. An
// error returns at once, and databases added before it stay in this catalogue.
Result<ImportResult> Data::ImportData(const Data& src, std::string_view backup_db,
                                      std::string_view restore_db, std::string_view backup_rp,
                                      std::string_view restore_rp) {
  // The source is read while databases are added here: a catalogue imports from its copy.
  if (&src == this) return ImportData(Clone(), backup_db, restore_db, backup_rp, restore_rp);
  ImportResult out;
  if (!backup_db.empty()) {
    RZ_ASSIGN_OR_RETURN(std::string name, importOneDB(src, backup_db, restore_db, backup_rp,
                                                      restore_rp, out.ShardIDs));
    out.Databases.push_back(std::move(name));
    return out;
  }
  for (const DatabaseInfo& db : src.Databases) {
    if (db.Name == "_internal") continue;
    // Empty names keep the source's own names and take every policy. All calls add to the one
    // ShardIDs map, from old shard id to new.
    RZ_ASSIGN_OR_RETURN(std::string name, importOneDB(src, db.Name, "", "", "", out.ShardIDs));
    out.Databases.push_back(std::move(name));
  }
  return out;
}

Result<std::string> Data::importOneDB(const Data& src, std::string_view backup_db,
                                      std::string_view restore_db, std::string_view backup_rp,
                                      std::string_view restore_rp,
                                      hash::IntegerMap<uint64_t, uint64_t>& shard_ids) {
  // `from` stays usable through CreateDatabase below because ImportData never passes this same
  // object as src.
  const DatabaseInfo* from = src.Database(backup_db);
  if (from == nullptr) {
    return errors::Errorf("imported metadata does not have datbase named {}", backup_db);
  }
  const std::string target(restore_db.empty() ? backup_db : restore_db);
  // The same text as ErrDatabaseExists, but not that value.
  if (Database(target) != nullptr) return Error::New("database already exists");
  RZ_RETURN_IF_ERROR(CreateDatabase(target));
  // Looked up only after the creation, which may move the list's elements.
  DatabaseInfo* db = Database(target);

  if (!backup_rp.empty()) {
    const RetentionPolicyInfo* rp = from->RetentionPolicy(backup_rp);
    if (rp == nullptr) {
      return errors::Errorf("retention Policy not found in meta backup: {}.{}", backup_db,
                            backup_rp);
    }
    RetentionPolicyInfo copy = *rp;
    copy.Name = std::string(restore_rp.empty() ? backup_rp : restore_rp);
    // The name must be read before `copy` is moved from on the next line.
    db->DefaultRetentionPolicy = copy.Name;
    db->RetentionPolicies = {std::move(copy)};
  } else {
    // Only the policies and the default's name are taken over; continuous queries are not.
    db->DefaultRetentionPolicy = from->DefaultRetentionPolicy;
    db->RetentionPolicies = from->RetentionPolicies;
  }

  // Deleted groups are renumbered too. With MaxShardGroupID 10 and MaxShardID 20, the first group
  // becomes 11 and its first shard 21.
  for (RetentionPolicyInfo& rp : db->RetentionPolicies) {
    for (ShardGroupInfo& g : rp.ShardGroups) {
      g.ID = ++MaxShardGroupID;
      for (ShardInfo& sh : g.Shards) {
        const uint64_t id = ++MaxShardID;
        // Recorded before sh.ID is overwritten, while the old id is still there to serve as the
        // key.
        shard_ids[sh.ID] = id;
        sh.ID = id;
        // Imported shards start with no owners, whatever the source listed.
        sh.Owners.clear();
      }
    }
  }
  return target;
}

}  // namespace rivezara::services::meta
