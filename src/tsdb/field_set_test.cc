/*
 * Tests the field catalogue in memory and through its file: exact bytes, save and load round
 * trips, removal of the file for an empty set, leftovers of a crash, damaged input and saves
 * running beside writers. Most tests build a set, save it and read the path back through a second
 * set, so what they compare has passed through the disk. An Error converts to true when it holds a
 * failure, which is why success is written as ASSERT_FALSE or EXPECT_FALSE around a call.
 */
#include "tsdb/field_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os/file.h"
#include "platform/os/test_dir.h"
#include "tsdb/errors.h"
#include "tsdb/internal/meta.pb.h"

namespace rivezara::tsdb {
namespace {

namespace fs = std::filesystem;

// Takes numbers rather than a string literal because the magic starts with a zero byte, at which a
// C string would end.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// A failed load is recorded as a test failure and replaced by an empty set, so callers can
// dereference the result without a check.
std::shared_ptr<MeasurementFieldSet> Load(const std::string& path) {
  auto set = NewMeasurementFieldSet(path);
  EXPECT_TRUE(set.ok()) << set.error().Text();
  return set.ok() ? *set : std::make_shared<MeasurementFieldSet>(path);
}

std::string Read(const std::string& path) {
  auto data = os::ReadFile(path);
  EXPECT_TRUE(data.ok()) << data.error().Text();
  return data.ok() ? *data : "";
}

// Measurement name -> field name -> type, from the set.
std::map<std::string, std::map<std::string, DataType>> Content(
    const MeasurementFieldSet& set, const std::vector<std::string>& names) {
  std::map<std::string, std::map<std::string, DataType>> out;
  for (const std::string& name : names) {
    // A name the set lacks gets no entry, whereas a measurement without fields gets an empty map;
    // the comparisons below tell the two apart. Measurements outside the given names go unnoticed.
    if (auto mf = set.Fields(name)) out[name] = mf->FieldSet();
  }
  return out;
}

TEST(FieldSetFile, BytesOfOneField) {
  os::TestDir dir;
  MeasurementFieldSet set(dir / "fields.idx");
  ASSERT_FALSE(
      set.CreateFieldsIfNotExists("cpu")->CreateFieldIfNotExists("value", DataType::Float));
  ASSERT_FALSE(set.Save());
  const std::string file = Read(dir / "fields.idx");
  EXPECT_EQ(file, Bytes({0x00, 0x06, 0x01, 0x03, 0x0A, 0x10, 0x0A, 0x03, 0x63, 0x70, 0x75,
                         0x12, 0x09, 0x0A, 0x05, 0x76, 0x61, 0x6C, 0x75, 0x65, 0x10, 0x01}));
  EXPECT_FALSE(fs::exists(dir / "fields.idx.tmp"));

  ::tsdb::MeasurementFieldSet theirs;
  // Skips the four magic bytes and parses the rest with the generated protobuf class, which shows
  // that the file holds a standard protobuf message.
  ASSERT_TRUE(theirs.ParseFromString(file.substr(4)));
  EXPECT_EQ(theirs.ShortDebugString(),
            "Measurements { Name: \"cpu\" Fields { Name: \"value\" Type: 1 } }");

  // A measurement without fields is written with its name alone; so is a field of type 0.
  MeasurementFieldSet bare(dir / "bare.idx");
  bare.CreateFieldsIfNotExists("m");
  ASSERT_FALSE(bare.Save());
  EXPECT_EQ(Read(dir / "bare.idx"), Bytes({0x00, 0x06, 0x01, 0x03, 0x0A, 0x03, 0x0A, 0x01, 0x6D}));
  ASSERT_FALSE(bare.CreateFieldsIfNotExists("m")->CreateFieldIfNotExists("u", DataType::Unknown));
  ASSERT_FALSE(bare.Save());
  EXPECT_EQ(Read(dir / "bare.idx").substr(4),
            Bytes({0x0A, 0x08, 0x0A, 0x01, 0x6D, 0x12, 0x03, 0x0A, 0x01, 0x75}));
}

TEST(FieldSetFile, SaveLoadAndChange) {
  os::TestDir dir;
  const std::string path = dir / "fields.idx";
  // The file is created with mode 0666, so a mask of 022 gives 0666 & ~022 = 0644, the mode
  // checked below. The mask belongs to the whole process and is put back after the save.
  const mode_t old_mask = ::umask(022);
  {
    MeasurementFieldSet set(path);
    auto cpu = set.CreateFieldsIfNotExists("cpu");
    ASSERT_FALSE(cpu->CreateFieldIfNotExists("idle", DataType::Float));
    ASSERT_FALSE(cpu->CreateFieldIfNotExists("busy", DataType::Integer));
    ASSERT_FALSE(
        set.CreateFieldsIfNotExists("mem")->CreateFieldIfNotExists("free", DataType::String));
    set.CreateFieldsIfNotExists("empty");
    ASSERT_FALSE(set.Save());
  }
  ::umask(old_mask);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  const std::vector<std::string> names = {"cpu", "mem", "empty", "disk"};
  auto loaded = Load(path);
  using Fields = std::map<std::string, DataType>;
  EXPECT_EQ(Content(*loaded, names),
            (std::map<std::string, Fields>{
                {"cpu", {{"busy", DataType::Integer}, {"idle", DataType::Float}}},
                {"mem", {{"free", DataType::String}}},
                {"empty", {}}}));
  // Loaded fields are numbered in file order.
  auto cpu = loaded->Fields("cpu");
  // The file's field order is not fixed, so either field may be number 1 and the other 2; only the
  // sum, 3, is certain.
  EXPECT_EQ(cpu->Field("idle")->ID + cpu->Field("busy")->ID, 3);

  ASSERT_FALSE(
      loaded->CreateFieldsIfNotExists("disk")->CreateFieldIfNotExists("used", DataType::Boolean));
  // The pointer is the set's own object, not a copy, so the added field reaches the next save.
  ASSERT_FALSE(cpu->CreateFieldIfNotExists("steal", DataType::Float));
  loaded->Delete("mem");
  ASSERT_FALSE(loaded->Save());
  EXPECT_EQ(
      Content(*Load(path), names),
      (std::map<std::string, Fields>{
          {"cpu",
           {{"busy", DataType::Integer}, {"idle", DataType::Float}, {"steal", DataType::Float}}},
          {"empty", {}},
          {"disk", {{"used", DataType::Boolean}}}}));
  // The removed measurement stays usable by whoever holds it.
  EXPECT_EQ(loaded->Fields("mem"), nullptr);

  // A missing file is an empty set.
  auto none = Load(dir / "absent.idx");
  EXPECT_TRUE(none->IsEmpty());
}

TEST(FieldSetFile, EmptySetRemovesOnlyAFileOrALink) {
  os::TestDir dir;
  const std::string path = dir / "fields.idx";
  MeasurementFieldSet set(path);
  // With no file to unlink, the save succeeds and skips the directory sync.
  EXPECT_FALSE(set.Save());  // nothing there

  // The set never reads this file: the constructor only keeps the path, so the set is still empty
  // and saving it removes whatever file is there.
  ASSERT_FALSE(os::WriteFile(path, "old", 0644));
  EXPECT_FALSE(set.Save());
  EXPECT_FALSE(fs::exists(path));

  ASSERT_FALSE(os::WriteFile(dir / "target", "kept", 0644));
  fs::create_symlink(dir / "target", path);
  // Unlinking acts on the link itself, so the target keeps its content.
  EXPECT_FALSE(set.Save());
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(Read(dir / "target"), "kept");

  // A directory is refused, and nothing in it is touched, even an empty one.
  fs::create_directories(fs::path(path) / "inner");
  const Error err = set.Save();
  EXPECT_EQ(err.Text(), "remove " + path + ": is a directory");
  EXPECT_TRUE(fs::exists(fs::path(path) / "inner"));
  fs::remove(fs::path(path) / "inner");
  // The directory is empty now and would fall to a call such as rmdir, but unlink still refuses
  // it.
  EXPECT_TRUE(set.Save());
  EXPECT_TRUE(fs::is_directory(path));
}

// A crash during a save leaves "<path>.tmp": saves fail on it until the set is loaded again,
// which removes it.
TEST(FieldSetFile, StaleTemporaryFile) {
  os::TestDir dir;
  const std::string path = dir / "fields.idx";
  MeasurementFieldSet set(path);
  ASSERT_FALSE(set.CreateFieldsIfNotExists("cpu")->CreateFieldIfNotExists("v", DataType::Float));
  ASSERT_FALSE(set.Save());
  const std::string before = Read(path);

  ASSERT_FALSE(os::WriteFile(path + ".tmp", "partial", 0644));
  ASSERT_FALSE(set.CreateFieldsIfNotExists("mem")->CreateFieldIfNotExists("v", DataType::Float));
  // The exclusive create fails before the guard that removes the temporary file exists, so both
  // the leftover and the last good file stay as they were.
  const Error err = set.Save();
  EXPECT_EQ(err.Text(), "open " + path + ".tmp: file exists");
  EXPECT_EQ(Read(path), before);
  EXPECT_EQ(Read(path + ".tmp"), "partial");

  auto reloaded = Load(path);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  ASSERT_NE(reloaded->Fields("cpu"), nullptr);
  // "mem" was added only in memory and its save failed, so the reloaded set does not have it and
  // it must be created again.
  ASSERT_FALSE(
      reloaded->CreateFieldsIfNotExists("mem")->CreateFieldIfNotExists("v", DataType::Float));
  EXPECT_FALSE(reloaded->Save());
  EXPECT_NE(Load(path)->Fields("mem"), nullptr);

  // A directory in the temporary file's place is not removed: loading reports it.
  fs::create_directory(path + ".tmp");
  auto refused = NewMeasurementFieldSet(path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "remove " + path + ".tmp: is a directory");
}

// Every truncation and every flipped byte of a file gives either an error naming the file or
// a whole set; a cut inside a record or a bad magic is always an error.
TEST(FieldSetFile, DamagedFiles) {
  os::TestDir dir;
  const std::string path = dir / "fields.idx";
  {
    MeasurementFieldSet set(path);
    for (const char* m : {"cpu", "mem", "disk"}) {
      auto mf = set.CreateFieldsIfNotExists(m);
      for (const char* f : {"a", "bb", "ccc"})
        ASSERT_FALSE(mf->CreateFieldIfNotExists(f, DataType::Float));
    }
    ASSERT_FALSE(set.Save());
  }
  const std::string good = Read(path);
  auto expect_named = [&](const Error& e) {
    EXPECT_TRUE(e.Text().starts_with("load fields index " + path + ": ")) << e.Text();
  };

  // Success is allowed here because a cut between two measurement records leaves a valid, shorter
  // message. At n = 4 only the magic remains, which loads as an empty set.
  for (size_t n = 0; n < good.size(); ++n) {
    ASSERT_FALSE(os::WriteFile(path, good.substr(0, n), 0644));
    auto set = NewMeasurementFieldSet(path);
    if (!set.ok()) expect_named(set.error());
  }
  struct Case {
    size_t size;
    const Error* is;
    const char* text;
  };
  // Sizes 0 and 3 are shorter than the four-byte magic. Size 7 keeps the magic and three bytes of
  // the first record, and the last case loses the final byte of the last record, so both end
  // inside a record.
  const Case cuts[] = {
      {0, &ErrUnknownFieldsFormat, "unknown field index format"},
      {3, &ErrUnknownFieldsFormat, "unknown field index format"},
      {7, &io::ErrUnexpectedEOF, "unexpected EOF"},
      {good.size() - 1, &io::ErrUnexpectedEOF, "unexpected EOF"},
  };
  for (const Case& c : cuts) {
    SCOPED_TRACE(c.size);
    ASSERT_FALSE(os::WriteFile(path, good.substr(0, c.size), 0644));
    auto set = NewMeasurementFieldSet(path);
    ASSERT_FALSE(set.ok());
    // The load wraps its cause with the file's path, and the cause must still be found by
    // identity.
    EXPECT_TRUE(set.error().Is(*c.is));
    EXPECT_EQ(set.error().Text(), "load fields index " + path + ": " + c.text);
  }

  for (size_t i = 0; i < good.size(); ++i) {
    // In a protobuf varint 0x80 is the continuation bit, so flipping it can change where a number
    // ends; 0x01 changes a value by one. A flip inside a name may still parse, so only the form of
    // an error is checked.
    for (int bit : {0x01, 0x80}) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ bit);
      ASSERT_FALSE(os::WriteFile(path, bad, 0644));
      auto set = NewMeasurementFieldSet(path);
      if (!set.ok()) expect_named(set.error());
    }
  }
  std::string bad_magic = good;
  bad_magic[1] = 0x07;
  ASSERT_FALSE(os::WriteFile(path, bad_magic, 0644));
  EXPECT_TRUE(NewMeasurementFieldSet(path).error().Is(ErrUnknownFieldsFormat));

  // One field named twice with two types loads nothing.
  ::tsdb::MeasurementFieldSet twice;
  // Built with the generated class because a MeasurementFields refuses a second type for a field
  // it already has, so a set could not produce this file.
  auto* m = twice.add_measurements();
  m->set_name("cpu");
  for (int type : {1, 2}) {
    auto* f = m->add_fields();
    f->set_name("v");
    f->set_type(type);
  }
  // The magic is a string_view with an explicit length of 4, so its leading zero byte survives the
  // conversion to a string.
  ASSERT_FALSE(
      os::WriteFile(path, std::string(fieldsIndexMagicNumber) + twice.SerializeAsString(), 0644));
  auto conflict = NewMeasurementFieldSet(path);
  ASSERT_FALSE(conflict.ok());
  EXPECT_TRUE(conflict.error().Is(ErrFieldTypeConflict));
}

// Saves run while fields are added and looked up; the last save holds everything.
TEST(FieldSetFile, SavesBesideWriters) {
  os::TestDir dir;
  const std::string path = dir / "fields.idx";
  MeasurementFieldSet set(path);
  std::atomic<bool> done{false};
  // The first saves may meet a set that is still empty; they find no file to remove and succeed as
  // well.
  std::thread saver([&] {
    while (!done.load()) EXPECT_FALSE(set.Save());
  });
  std::thread reader([&] {
    while (!done.load()) {
      // The bound is the size of an empty set, 24 + 24 + the path's length; each measurement only
      // adds to it.
      EXPECT_GE(set.Bytes(), 24 + 24 + static_cast<int64_t>(path.size()));
      if (auto mf = set.Fields("m3")) static_cast<void>(mf->FieldN());
    }
  });
  for (int m = 0; m < 8; ++m) {
    auto mf = set.CreateFieldsIfNotExists("m" + std::to_string(m));
    for (int f = 0; f < 50; ++f) {
      ASSERT_FALSE(mf->CreateFieldIfNotExists("f" + std::to_string(f), DataType::Integer));
    }
  }
  done = true;
  saver.join();
  reader.join();
  // The saver may have stopped before the last fields were added, so one more save after the joins
  // is needed for the file to hold all 8 measurements of 50 fields.
  ASSERT_FALSE(set.Save());
  auto loaded = Load(path);
  for (int m = 0; m < 8; ++m) {
    auto mf = loaded->Fields("m" + std::to_string(m));
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf->FieldN(), 50);
  }
}

TEST(FieldSet, LookupsDeletesAndBytes) {
  // The directory need not exist, since nothing here loads or saves; the path's 19 characters only
  // enter the byte count.
  MeasurementFieldSet set("/nowhere/fields.idx");
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_EQ(set.Fields("cpu"), nullptr);
  auto cpu = set.CreateFieldsIfNotExists("cpu");
  EXPECT_EQ(set.CreateFieldsIfNotExists("cpu"), cpu);
  EXPECT_EQ(set.FieldsByString("cpu"), cpu);
  EXPECT_FALSE(set.IsEmpty());
  ASSERT_FALSE(cpu->CreateFieldIfNotExists("value", DataType::Float));
  // 24 + (24 + 3 + 32 + 56 + 10) + 24 + 19.
  EXPECT_EQ(set.Bytes(), 24 + (24 + 3 + 32 + 56 + 10) + 24 + 19);

  const Error refused = Error::New("still in use");
  // The callback's own error comes back, and the next line shows that the same object is still in
  // the set.
  EXPECT_EQ(set.DeleteWithLock("cpu", [&] { return refused; }), refused);
  EXPECT_EQ(set.Fields("cpu"), cpu);
  EXPECT_FALSE(set.DeleteWithLock("cpu", [] { return Error(); }));
  EXPECT_EQ(set.Fields("cpu"), nullptr);
  // The set has dropped its reference, but this shared pointer keeps the fields alive.
  EXPECT_TRUE(cpu->HasField("value"));
  set.Delete("cpu");  // missing: no error
  EXPECT_TRUE(set.IsEmpty());
}

}  // namespace
}  // namespace rivezara::tsdb
