// A series access decision (AuthorizeSeriesRead of a cluster user) against a hand-written
// check of the same rules over the same data. The user has 20 grants and 20 restrictions;
// each rule is a database exact, a measurement prefix and two tag conditions (exact and
// prefix); series have 5 tags. Cases: a series no restriction covers (every restriction is
// tried), one the last restriction covers and the last grant gives back (all 40 entries
// are tried), one withheld (covered, no grant), and that one with its tags given in reverse
// order. Counters: ns per decision and heap allocations per decision; building the list
// is timed apart, as it happens once per change of the document.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "bench/alloc_counter.h"
#include "meta/data.h"
#include "models/tags.h"

namespace rivezara::meta {
namespace {

constexpr int kRules = 20;

// Rule i: database "db", measurement prefix "cpu", host exact "h<i>", rack prefix "r<i>".
template <class Record>
Record Rule(int i, std::vector<std::string> perms) {
  Record r;
  r.Database = {"exact", "db"};
  r.Measurement = {"prefix", "cpu"};
  r.Tags = {{"rack", "prefix", fmt::format("r{}", i)}, {"host", "exact", fmt::format("h{}", i)}};
  r.Permissions = std::move(perms);
  return r;
}

Data Document() {
  Data d;
  (void)d.CreateUser("u", "h");
  (void)d.CreateRole("ops");
  (void)d.AddRoleUsers("ops", {"u"});
  for (int i = 0; i < kRules; ++i) {
    (void)d.CreateRestriction(Rule<Restriction>(i, {"read", "write"}));
    Grant g = Rule<Grant>(i, {"read"});
    g.Database = {"exact", "db"};
    g.Measurement = {"prefix", "cpu"};
    // Grants differ from their restriction in rack, so only grant 19 gives back 19.
    if (i != kRules - 1) g.Tags[0].Value = fmt::format("x{}", i);
    g.Roles = {{"ops"}};
    (void)d.CreateGrant(g);
  }
  return d;
}

models::Tags Series(const std::string& host, const std::string& rack) {
  return models::NewTags(
      {{"dc", "eu1"}, {"host", host}, {"rack", rack + "-a"}, {"region", "eu"}, {"zone", "z1"}});
}

struct Case {
  const char* name;
  models::Tags tags;
  bool allowed;
};

// The same tags in reverse order: no merge pass, each condition searches the whole list.
models::Tags Reversed(const models::Tags& tags) {
  return models::Tags(std::vector<models::Tag>(tags.List().rbegin(), tags.List().rend()));
}

std::vector<Case> Cases() {
  return {{"uncovered", Series("h99", "r99"), true},
          {"covered+granted", Series("h19", "r19"), true},
          {"withheld", Series("h7", "r7"), false},
          {"withheld, tags unsorted", Reversed(Series("h7", "r7")), false}};
}

// ---- the hand-written check: plain structs, no virtual calls ----

enum class Kind { kExact, kPrefix };
struct Cond {
  std::string key;
  Kind kind;
  std::string value;
};
struct Rule_ {
  std::string db, measurement_prefix;
  std::vector<Cond> tags;  // sorted by key
  bool read;
};

bool Holds(Kind k, std::string_view want, std::string_view have) {
  return k == Kind::kExact ? have == want : have.substr(0, want.size()) == want;
}

bool Covers(const Rule_& r, std::string_view db, std::string_view m, const models::Tags& t) {
  if (db != r.db || m.substr(0, r.measurement_prefix.size()) != r.measurement_prefix) {
    return false;
  }
  size_t j = 0;
  for (const Cond& c : r.tags) {
    while (j < t.Len() && t[j].Key < c.key) ++j;
    if (j == t.Len() || t[j].Key != c.key || !Holds(c.kind, c.value, t[j].Value)) return false;
  }
  return true;
}

struct HandACL {
  std::vector<Rule_> restrictions, grants;
  bool Read(std::string_view db, std::string_view m, const models::Tags& t) const {
    bool restricted = false;
    for (const Rule_& r : restrictions) {
      if (r.read && Covers(r, db, m, t)) {
        restricted = true;
        break;
      }
    }
    if (!restricted) return true;
    for (const Rule_& g : grants) {
      if (g.read && Covers(g, db, m, t)) return true;
    }
    return false;
  }
};

template <class Record>
Rule_ Hand(const Record& r) {
  Rule_ out{r.Database.Value, r.Measurement.Value, {}, false};
  for (const Tag& t : r.Tags) {
    out.tags.push_back({t.Key, t.Match == "exact" ? Kind::kExact : Kind::kPrefix, t.Value});
  }
  std::sort(out.tags.begin(), out.tags.end(),
            [](const Cond& a, const Cond& b) { return a.key < b.key; });
  for (const std::string& p : r.Permissions) out.read = out.read || p == "read";
  return out;
}

HandACL HandFor(const Data& d) {
  HandACL h;
  for (const Restriction& r : d.Restrictions) h.restrictions.push_back(Hand(r));
  for (const Grant& g : d.Grants) h.grants.push_back(Hand(g));
  return h;
}

void Report(benchmark::State& state, uint64_t allocs_before) {
  const double n = static_cast<double>(state.iterations());
  state.counters["ns/decision"] =
      benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/decision"] =
      static_cast<double>(bench::allocations.load() - allocs_before) / (n > 0 ? n : 1);
}

void BM_AuthorizeSeriesRead(benchmark::State& state) {
  const Data d = Document();
  const UserInfo* u = d.User("u");
  const Case c = Cases()[static_cast<size_t>(state.range(0))];
  state.SetLabel(c.name);
  if (u->AuthorizeSeriesRead("db", "cpu_load", c.tags) != c.allowed) {
    state.SkipWithError("wrong decision");
    return;
  }
  const uint64_t before = bench::allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(u->AuthorizeSeriesRead("db", "cpu_load", c.tags));
  }
  Report(state, before);
}

void BM_HandWritten(benchmark::State& state) {
  const Data d = Document();
  const HandACL h = HandFor(d);
  const Case c = Cases()[static_cast<size_t>(state.range(0))];
  state.SetLabel(c.name);
  if (h.Read("db", "cpu_load", c.tags) != c.allowed) {
    state.SkipWithError("wrong decision");
    return;
  }
  const uint64_t before = bench::allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(h.Read("db", "cpu_load", c.tags));
  Report(state, before);
}

// Once per change of the document: the list is rebuilt on the next lookup.
void BM_BuildUserACL(benchmark::State& state) {
  const Data d = Document();
  for (auto _ : state) benchmark::DoNotOptimize(d.UserACL("u"));
}

// Each case side by side with its hand-written counterpart.
BENCHMARK(BM_AuthorizeSeriesRead)->Arg(0);
BENCHMARK(BM_HandWritten)->Arg(0);
BENCHMARK(BM_AuthorizeSeriesRead)->Arg(1);
BENCHMARK(BM_HandWritten)->Arg(1);
BENCHMARK(BM_AuthorizeSeriesRead)->Arg(2);
BENCHMARK(BM_HandWritten)->Arg(2);
// The hand-written check assumes sorted tags.
BENCHMARK(BM_AuthorizeSeriesRead)->Arg(3);
BENCHMARK(BM_BuildUserACL);

}  // namespace
}  // namespace rivezara::meta

BENCHMARK_MAIN();
