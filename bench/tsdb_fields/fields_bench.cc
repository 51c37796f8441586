// Field catalogues: MeasurementFields look-ups, which take no lock, against a plain
// absl::flat_hash_map holding the same fields; and the fields index file of 10,000
// measurements with 20 fields each, saved and loaded, against libprotobuf's generated class
// serializing and parsing the same message, with the same file steps around it.
//   rz_tsdb_fields_bench [--benchmark_filter=...]   files go to $TMPDIR (default /tmp)
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pkg/file/file.h"
#include "platform/os/atomic.h"
#include "platform/os/file.h"
#include "tsdb/field_set.h"
#include "tsdb/internal/meta.h"
#include "tsdb/internal/meta.pb.h"

namespace rivezara::tsdb {
namespace {

// Together with kFieldsEach this gives 10,000 * 20 = 200,000 fields per pass, the item count that
// the save and load benchmarks report, so their rates read as fields per second.
constexpr int kMeasurements = 10000;
constexpr int kFieldsEach = 20;

// Multiplying by 7919 scatters the numbers: i = 0, 1, 2 give field_0, field_919, field_838. As
// 7919 shares no factor with 1000, the names stay distinct for n up to 1000; beyond that they
// repeat.
std::vector<std::string> FieldNames(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("field_" + std::to_string(i * 7919 % 1000));
  return names;
}

// Cycles through the values 1 to 4 and never yields 0: i = 0 gives 1, i = 3 gives 4, i = 4 gives 1
// again.
DataType TypeOf(int i) { return static_cast<DataType>(1 + i % 4); }

void BM_MeasurementFieldsLookup(benchmark::State& state) {
  // A function-local static is initialized once even when several threads arrive together, so all
  // of them probe one shared catalogue. It is never deleted, so no thread can outlive it.
  static MeasurementFields* mf = [] {
    auto* m = new MeasurementFields();
    const auto names = FieldNames(kFieldsEach);
    for (size_t i = 0; i < names.size(); ++i) {
      if (m->CreateFieldIfNotExists(names[i], TypeOf(static_cast<int>(i)))) std::abort();
    }
    return m;
  }();
  // Each thread builds its own copy of the names before timing starts, leaving the catalogue as
  // the data the threads share.
  const auto names = FieldNames(kFieldsEach);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mf->Field(names[i]));
    // Wraps with a comparison instead of a remainder, which keeps an integer division out of the
    // timed loop.
    i = i + 1 == names.size() ? 0 : i + 1;
  }
}
// The thread count doubles over the range, giving runs with 1, 2 and 4 threads.
BENCHMARK(BM_MeasurementFieldsLookup)->ThreadRange(1, 4);

void BM_FlatHashMapLookup(benchmark::State& state) {
  static auto* map = [] {
    auto* m = new absl::flat_hash_map<std::string, Field>();
    const auto names = FieldNames(kFieldsEach);
    for (size_t i = 0; i < names.size(); ++i) {
      // Ids start at 1 and must fit in uint8_t; with 20 fields they end at 20.
      m->emplace(names[i],
                 Field{static_cast<uint8_t>(i + 1), names[i], TypeOf(static_cast<int>(i))});
    }
    return m;
  }();
  const auto names = FieldNames(kFieldsEach);
  size_t i = 0;
  for (auto _ : state) {
    auto it = map->find(names[i]);
    // Turns the iterator into a pointer to the field, null on a miss, and hands it to
    // DoNotOptimize so that the look-up cannot be dropped as unused.
    benchmark::DoNotOptimize(it == map->end() ? nullptr : &it->second);
    i = i + 1 == names.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_FlatHashMapLookup)->ThreadRange(1, 4);

std::string Dir() {
  // The process id keeps simultaneous runs from writing to each other's files. The directory is
  // created on the first call and the path is reused afterwards.
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string d =
        std::string(tmp ? tmp : "/tmp") + "/rz-fields-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

MeasurementFieldSet& BigSet() {
  // Built on first use and shared by the benchmarks that follow, whichever of them a filter
  // selects. Callers reach it before their timed loop, so that filling 200,000 fields is not
  // measured.
  static MeasurementFieldSet* set = [] {
    auto* s = new MeasurementFieldSet(Dir() + "/ours.idx");
    const auto names = FieldNames(kFieldsEach);
    for (int m = 0; m < kMeasurements; ++m) {
      auto mf = s->CreateFieldsIfNotExists("measurement_" + std::to_string(m));
      for (size_t i = 0; i < names.size(); ++i) {
        if (mf->CreateFieldIfNotExists(names[i], TypeOf(static_cast<int>(i)))) std::abort();
      }
    }
    return s;
  }();
  return *set;
}

using Entries = std::vector<std::pair<std::string, std::shared_ptr<MeasurementFields>>>;

// The set's measurements, looked up once.
const Entries& BigSetEntries() {
  // Holding the shared pointers spares TheirMessage a look-up by name for each measurement, which
  // would otherwise count against libprotobuf in the timed save.
  static const Entries* entries = [] {
    auto* e = new Entries();
    for (int m = 0; m < kMeasurements; ++m) {
      std::string name = "measurement_" + std::to_string(m);
      e->emplace_back(name, BigSet().Fields(name));
    }
    return e;
  }();
  return *entries;
}

// The generated message of the set's content, built the way a save builds its own.
::tsdb::MeasurementFieldSet TheirMessage() {
  const Entries& entries = BigSetEntries();
  ::tsdb::MeasurementFieldSet pb;
  // The final sizes are known here and for the fields below, so reserving avoids regrowing the
  // pointer arrays.
  pb.mutable_measurements()->Reserve(static_cast<int>(entries.size()));
  for (const auto& [name, mf] : entries) {
    auto* m = pb.add_measurements();
    m->set_name(name);
    m->mutable_fields()->Reserve(mf->FieldN());
    mf->ForEachField([m](std::string_view field, DataType type) {
      auto* f = m->add_fields();
      f->set_name(std::string(field));
      f->set_type(static_cast<int32_t>(type));
      return true;
    });
  }
  return pb;
}

// The file steps of a save: exclusive synchronous temporary file, fsync, rename, directory
// sync.
void WriteLikeASave(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  // O_EXCL makes the open fail if the temporary file already exists. The rename below takes that
  // name away, so the next pass can create it again.
  auto f = os::File::OpenFile(tmp, O_CREAT | O_EXCL | O_RDWR | O_SYNC, 0666);
  // The chain stops at the first failure, and its order matters: contents are synced before the
  // rename, so the final name does not point to unwritten data after a crash, and the directory is
  // synced last to make the rename itself durable.
  if (!f.ok() || f->Write(bytes) || f->Sync() || f->Close() || pkg::file::RenameFile(tmp, path) ||
      pkg::file::SyncDir(os::DirOf(path))) {
    std::abort();
  }
}

void BM_Save(benchmark::State& state) {
  MeasurementFieldSet& set = BigSet();
  for (auto _ : state) {
    if (set.Save()) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kMeasurements * kFieldsEach);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_LibprotobufSave(benchmark::State& state) {
  // Called for its side effect: it builds the set and the entries now, outside the timed loop.
  BigSetEntries();
  const std::string path = Dir() + "/theirs.idx";
  for (auto _ : state) {
    // The message is rebuilt on each pass because that work is part of the save being compared.
    const ::tsdb::MeasurementFieldSet pb = TheirMessage();
    // The magic number goes in first and AppendToString adds the message behind it;
    // SerializeToString would overwrite it.
    std::string bytes(fieldsIndexMagicNumber);
    pb.AppendToString(&bytes);
    WriteLikeASave(path, bytes);
  }
  state.SetItemsProcessed(state.iterations() * kMeasurements * kFieldsEach);
}
BENCHMARK(BM_LibprotobufSave)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  // Writes the file up front, so this benchmark also works when a filter runs it alone.
  if (BigSet().Save()) std::abort();
  for (auto _ : state) {
    auto set = NewMeasurementFieldSet(Dir() + "/ours.idx");
    // The emptiness check keeps a load that succeeds without finding any measurements from being
    // timed as a real one.
    if (!set.ok() || (*set)->IsEmpty()) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kMeasurements * kFieldsEach);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// Reads and parses the file with the generated class and fills a set with what it holds.
void BM_LibprotobufLoad(benchmark::State& state) {
  if (BigSet().Save()) std::abort();
  const std::string path = Dir() + "/ours.idx";
  for (auto _ : state) {
    auto data = os::ReadFile(path);
    ::tsdb::MeasurementFieldSet pb;
    // The message starts at byte 4, after the magic number, so both the pointer and the length are
    // shifted by 4.
    if (!data.ok() || !pb.ParseFromArray(data->data() + 4, static_cast<int>(data->size() - 4))) {
      std::abort();
    }
    // Refilling a set is timed too, since parsing alone would leave only the generated message,
    // not the catalogues that BM_Load ends up with.
    MeasurementFieldSet set(path);
    for (const auto& m : pb.measurements()) {
      auto mf = set.CreateFieldsIfNotExists(m.name());
      for (const auto& f : m.fields()) {
        if (mf->CreateFieldIfNotExists(f.name(), static_cast<DataType>(f.type()))) std::abort();
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kMeasurements * kFieldsEach);
}
BENCHMARK(BM_LibprotobufLoad)->Unit(benchmark::kMillisecond);

// The codecs alone, over one message already built.
void BM_Marshal(benchmark::State& state) {
  internal::MeasurementFieldSet ours;
  // Filled from libprotobuf's own bytes, so both serializing benchmarks encode the same content.
  if (ours.Unmarshal(TheirMessage().SerializeAsString())) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(ours.Marshal());
}
BENCHMARK(BM_Marshal)->Unit(benchmark::kMillisecond);

void BM_LibprotobufSerialize(benchmark::State& state) {
  const ::tsdb::MeasurementFieldSet theirs = TheirMessage();
  for (auto _ : state) benchmark::DoNotOptimize(theirs.SerializeAsString());
}
BENCHMARK(BM_LibprotobufSerialize)->Unit(benchmark::kMillisecond);

void BM_Unmarshal(benchmark::State& state) {
  const std::string bytes = TheirMessage().SerializeAsString();
  for (auto _ : state) {
    // Declared inside the loop so that each pass decodes into an empty message and pays for its
    // allocation and destruction, as BM_LibprotobufParse does. A reused object could keep memory
    // from the pass before.
    internal::MeasurementFieldSet ours;
    if (ours.Unmarshal(bytes)) std::abort();
    benchmark::DoNotOptimize(ours);
  }
}
BENCHMARK(BM_Unmarshal)->Unit(benchmark::kMillisecond);

void BM_LibprotobufParse(benchmark::State& state) {
  const std::string bytes = TheirMessage().SerializeAsString();
  for (auto _ : state) {
    ::tsdb::MeasurementFieldSet theirs;
    if (!theirs.ParseFromString(bytes)) std::abort();
    benchmark::DoNotOptimize(theirs);
  }
}
BENCHMARK(BM_LibprotobufParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rivezara::tsdb

BENCHMARK_MAIN();
