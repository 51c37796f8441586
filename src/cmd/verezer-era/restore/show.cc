// The views of -list: one shard, one retention policy, one database, or every database.
#include <string>
#include <vector>

#include "cmd/verezer-era/restore/restore.h"
#include "platform/fmt/fmt.h"
#include "platform/tabwriter/tabwriter.h"

namespace rivezara::cmd::verezer_era::restore {
namespace {

namespace sm = services::meta;

// Converting to UTC first makes the output independent of the zone a time carries. A zero time
// gets no special case: a policy without shard groups still has both its Span ends formatted here.
std::string When(const time::Time& t) { return t.UTC().FormatRFC3339(); }

// The earliest start and latest end over shard groups; the zero time stands for none yet.
struct Span {
  time::Time begin, end;
  // Each end is widened on its own, so groups may come in any order: 100 to 200 followed by 0 to
  // 100 leaves begin at 0 and end at 200.
  void Add(const sm::ShardGroupInfo& g) {
    // Without the IsZero test, a first start later than the zero time would never replace it.
    if (begin.IsZero() || g.StartTime < begin) begin = g.StartTime;
    if (end.IsZero() || g.EndTime > end) end = g.EndTime;
  }
};

// Heading and rule are written on construction, so Rows must match the titles in number and order.
// Write results are dropped, and the caller learns of a failure from Flush, which must come last.
class Table {
 public:
  Table(io::Writer& out, std::vector<std::string_view> titles) : tw_(out, 0, 8, 1, '\t') {
    std::string head, rule;
    for (std::string_view t : titles) {
      // The tab follows every title, the last one too, so each column is closed by a tab.
      head += std::string(t) + "\t";
      rule += "--------\t";
    }
    (void)tw_.Write(head + "\n" + rule + "\n");
  }
  template <class... Cells>
  void Row(const Cells&... cells) {
    (void)tw_.Write(tabwriter::Row(cells...));
  }
  Error Flush() { return tw_.Flush(); }

 private:
  tabwriter::Writer tw_;
};

}  // namespace

Error Command::show() {
  // A shard the backup has no entry for goes to SizeOrZero as null, where a bare at() would throw.
  auto size = [&](uint64_t id) {
    return backup_util::SizeOrZero(shards.contains(id) ? &shards.at(id) : nullptr);
  };
  // A shard ID wins over any database or policy given with it; 0 means none was asked for. An ID
  // that FindShard cannot resolve returns its error before anything is printed.
  if (ca.ShardID != 0) {
    RZ_ASSIGN_OR_RETURN(const meta::ShardRef loc, metaData.FindShard(ca.ShardID));
    Table t(*Stdout,
            {"Shard ID", "Database", "Retention Policy", "Begin Time", "End Time", "Size"});
    t.Row(loc.Shard->ID, loc.Database->Name, loc.RetentionPolicy->Name,
          When(loc.ShardGroup->StartTime), When(loc.ShardGroup->EndTime), size(loc.Shard->ID));
    return t.Flush();
  }
  if (!ca.Database.empty() && !ca.RetentionPolicy.empty()) {
    print(fmt::format("Database:         {}\nRetention Policy: {}\n\n", ca.Database,
                      ca.RetentionPolicy));
    Table t(*Stdout, {"Shard Group", "Shard ID", "Begin Time", "End Time", "Size"});
    for (const auto& db : metaData.Databases) {
      for (const auto& rp : db.RetentionPolicies) {
        for (const auto& sg : rp.ShardGroups) {
          // One row per shard: the group's ID and times repeat for each shard it holds, and a
          // group without shards gives no row.
          for (const auto& sh : sg.Shards) {
            t.Row(sg.ID, sh.ID, When(sg.StartTime), When(sg.EndTime), size(sh.ID));
          }
        }
      }
    }
    return t.Flush();
  }
  if (!ca.Database.empty()) {
    // "Database: " and then a blank before the name: two spaces.
    print(fmt::format("Database:  {}\n", ca.Database));
    Table t(*Stdout, {"Retention Policy", "Shards", "Begin Time", "End Time", "Size"});
    for (const auto& db : metaData.Databases) {
      for (const auto& rp : db.RetentionPolicies) {
        Span span;
        size_t n = 0;
        int64_t bytes = 0;
        // Groups of 0 to 100 with two shards and 100 to 200 with one add up to n = 3 and a span of
        // 0 to 200.
        for (const auto& sg : rp.ShardGroups) {
          span.Add(sg);
          n += sg.Shards.size();
          for (const auto& sh : sg.Shards) bytes += size(sh.ID);
        }
        t.Row(rp.Name, n, When(span.begin), When(span.end), bytes);
      }
    }
    return t.Flush();
  }
  Table t(*Stdout, {"Database", "Retention Policies", "Shards", "Begin Time", "End Time", "Size"});
  for (const auto& db : metaData.Databases) {
    // The totals are declared outside the policy loop, so they run over all policies of the
    // database and start afresh for the next one.
    Span span;
    size_t n = 0;
    int64_t bytes = 0;
    for (const auto& rp : db.RetentionPolicies) {
      for (const auto& sg : rp.ShardGroups) {
        span.Add(sg);
        n += sg.Shards.size();
        for (const auto& sh : sg.Shards) bytes += size(sh.ID);
      }
    }
    t.Row(db.Name, db.RetentionPolicies.size(), n, When(span.begin), When(span.end), bytes);
  }
  return t.Flush();
}

}  // namespace rivezara::cmd::verezer_era::restore
