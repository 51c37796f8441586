/*
 * Checks manifests by saving them to a temporary directory and reading them back: the exact JSON,
 * the size sums, the file-name filter and the merge of several manifests into one set of shards.
 * The fixture writes manifests and shard files separately, so a test can list a copy whose file
 * does not exist. An Error converts to true when it holds a failure, hence the ASSERT_FALSE around
 * saves and writes.
 */
#include "cmd/zerovor/backup_util/manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/io/adapters.h"
#include "platform/os/file.h"
#include "platform/os/test_dir.h"

namespace rivezara::cmd::zerovor::backup_util {
namespace {

Entry E(uint64_t id, std::string file, int64_t size, int64_t modified) {
  return Entry{"db", "autogen", id, std::move(file), size, modified};
}

TEST(Manifest, SavedFormByteForByte) {
  os::TestDir dir;
  Manifest m;
  m.Meta = {"20240105T093012Z.meta", 100};
  m.Limited = true;
  // LastModified is signed and a negative one is written as it stands; ReadManifest refuses
  // negative sizes only.
  m.Files = {E(3, "20240105T093012Z.s3.tar.gz", 10, -6795364578871345152)};
  m.Database = "db";
  ASSERT_FALSE(m.Save(dir / "a.manifest"));
  EXPECT_EQ(*os::ReadFile(dir / "a.manifest"),
            "{\n"
            "  \"meta\": {\n"
            "    \"fileName\": \"20240105T093012Z.meta\",\n"
            "    \"size\": 100\n"
            "  },\n"
            "  \"limited\": true,\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"database\": \"db\",\n"
            "      \"policy\": \"autogen\",\n"
            "      \"shardID\": 3,\n"
            "      \"fileName\": \"20240105T093012Z.s3.tar.gz\",\n"
            "      \"size\": 10,\n"
            "      \"lastModified\": -6795364578871345152\n"
            "    }\n"
            "  ],\n"
            "  \"database\": \"db\"\n"
            "}");
  struct stat st;
  ASSERT_EQ(::stat((dir / "a.manifest").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.manifest.tmp"));

  // A run without shard files is written as null, not as an empty list, and database, policy and
  // shard_id are left out while empty or zero.
  Manifest empty;
  ASSERT_FALSE(empty.Save(dir / "b.manifest"));
  EXPECT_EQ(*os::ReadFile(dir / "b.manifest"),
            "{\n  \"meta\": {\n    \"fileName\": \"\",\n    \"size\": 0\n  },\n"
            "  \"limited\": false,\n  \"files\": null\n}");
}

TEST(Manifest, Sizes) {
  Manifest m;
  m.Meta.Size = 100;
  m.Files = {E(1, "a", 10, 0), E(2, "b", 20, 0)};
  // 100 for the meta file plus 10 and 20 for the shards.
  EXPECT_EQ(Size(&m), 130);
  EXPECT_EQ(Size(nullptr), 0);
  EXPECT_EQ(SizeOrZero(&m.Files[1]), 20);
  EXPECT_EQ(SizeOrZero(nullptr), 0);
}

TEST(Manifest, PlainFileNames) {
  EXPECT_TRUE(IsPlainFileName("20240105T093012Z.s3.tar.gz"));
  // A slash anywhere disqualifies a name, so no path has to be resolved; "", "." and ".." hold no
  // slash and are refused by tests of their own.
  for (const char* bad : {"", ".", "..", "../x.tar.gz", "/etc/passwd", "a/b"}) {
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  }
}

class LoadIncrementalTest : public ::testing::Test {
 protected:
  // An empty `meta` selects the default "<base>.meta", so this helper cannot write a nameless meta
  // entry; a test that needs one saves a Manifest itself.
  void Write(const std::string& base, std::vector<Entry> files, std::string meta = "") {
    Manifest m;
    m.Meta = {meta.empty() ? base + ".meta" : meta, 1};
    m.Files = std::move(files);
    ASSERT_FALSE(m.Save(dir_ / (base + ".manifest")));
  }
  // One byte is enough, as LoadIncremental asks only whether the file exists and does not compare
  // its length with the entry's size.
  void Touch(const std::string& name) { ASSERT_FALSE(os::WriteFile(dir_ / name, "x", 0600)); }
  os::TestDir dir_;
};

TEST_F(LoadIncrementalTest, NewestUsableCopyOfEveryShard) {
  for (const char* f : {"a.s1", "b.s1", "a.s2", "a.s3", "b.s3"}) Touch(f);
  Write("20240101T000000Z", {E(1, "a.s1", 1, 50), E(2, "a.s2", 1, 70), E(3, "a.s3", 1, 10)});
  // Shard 1: same time, newer manifest wins. Shard 2: newer copy deleted, older used.
  // Shard 3: newer manifest but older time loses. Shard 4: file name leaves the directory.
  Write("20240102T000000Z",
        {E(1, "b.s1", 2, 50), E(2, "b.s2", 2, 90), E(3, "b.s3", 2, 5), E(4, "../a.s1", 2, 5)});
  // The 20240102 manifest is read first. Shard 1 keeps b.s1, since 50 < 50 is false. For shard 2
  // the entry with time 90 is dropped before times are compared, which leaves a.s2 with 70. Shard
  // 3 starts as b.s3 with 5 and is replaced by a.s3 with 10.
  Result<Incremental> got = LoadIncremental(dir_.path());
  ASSERT_TRUE(got.ok()) << got.error().Text();
  ASSERT_TRUE(got->Meta.has_value());
  EXPECT_EQ(got->Meta->FileName, "20240102T000000Z.meta");
  ASSERT_EQ(got->Shards.size(), 3u);
  EXPECT_EQ(got->Shards.at(1).FileName, "b.s1");
  EXPECT_EQ(got->Shards.at(2).FileName, "a.s2");
  EXPECT_EQ(got->Shards.at(3).FileName, "a.s3");
}

TEST_F(LoadIncrementalTest, NullFilesAndMetaFromFirstManifestNamingOne) {
  Write("20240101T000000Z", {});
  Write("20240102T000000Z", {}, "");
  Manifest nameless;
  // Sorted first, this manifest puts its empty meta entry into the result; an empty file name
  // there still counts as none, so the next manifest's entry replaces it and the oldest one's does
  // not.
  ASSERT_FALSE(nameless.Save(dir_ / "20240103T000000Z.manifest"));
  Result<Incremental> got = LoadIncremental(dir_.path());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Meta->FileName, "20240102T000000Z.meta");
  EXPECT_TRUE(got->Shards.empty());
}

TEST_F(LoadIncrementalTest, DirectoriesSkippedBadJsonFails) {
  Write("20240101T000000Z", {});
  std::filesystem::create_directory(dir_ / "20240109T000000Z.manifest");
  ASSERT_TRUE(LoadIncremental(dir_.path()).ok());
  // The oldest base name, so it is read last, yet it still fails the whole load: unreadable
  // content is not passed over as a directory is.
  ASSERT_FALSE(os::WriteFile(dir_ / "20230101T000000Z.manifest", "not json", 0600));
  Result<Incremental> got = LoadIncremental(dir_.path());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text().rfind("read manifest: ", 0), 0u) << got.error().Text();
  // Well-formed JSON of the wrong type, a number for a bool, is refused too.
  ASSERT_FALSE(os::WriteFile(dir_ / "20230101T000000Z.manifest", "{\"limited\": 1}", 0600));
  EXPECT_FALSE(LoadIncremental(dir_.path()).ok());
}

TEST_F(LoadIncrementalTest, NegativeSizesRefuseTheManifest) {
  Touch("a.s1");
  // The file of shard 7 exists and shard 1 is valid, but sizes are checked while the manifest is
  // read, before any entry is considered.
  Write("20240101T000000Z", {E(1, "a.s1", 5, 0), E(7, "a.s1", -1, 0)});
  const std::string path = dir_ / "20240101T000000Z.manifest";
  Result<Incremental> got = LoadIncremental(dir_.path());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "manifest " + path + ": shard 7 has negative size -1");
  EXPECT_EQ(ReadManifest(path).error().Text(), got.error().Text());

  Manifest m;
  // The smallest int64_t is written as a subtraction because 9223372036854775808 does not fit the
  // type before the minus sign applies.
  m.Meta = {"x.meta", -9223372036854775807 - 1};
  ASSERT_FALSE(m.Save(path));
  EXPECT_EQ(ReadManifest(path).error().Text(),
            "manifest " + path + ": meta file \"x.meta\" has negative size -9223372036854775808");
}

TEST_F(LoadIncrementalTest, NoManifestsOrNoDirectory) {
  // A pattern without matches gives an empty list, not an error, so a missing directory looks the
  // same as one without manifests.
  for (const std::string& d : {dir_.path(), dir_ / "missing"}) {
    Result<Incremental> got = LoadIncremental(d);
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(got->Meta.has_value());
    EXPECT_TRUE(got->Shards.empty());
  }
  // The directory is part of the glob pattern, and an unclosed bracket makes that pattern
  // malformed.
  EXPECT_FALSE(LoadIncremental(dir_ / "[").ok());
}

// A copy whose file is not a regular file is still the newest copy, so that a restore
// refuses it by name; only a backup, through HasRegularFile, distrusts it.
TEST_F(LoadIncrementalTest, CopiesThatAreNotRegularFilesLoadButAreNotRegular) {
  Touch("real");
  ASSERT_EQ(::symlink((dir_ / "real").c_str(), (dir_ / "to-real").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir_ / "dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("/dev/null", (dir_ / "to-null").c_str()), 0);
  const struct {
    const char* file;
    bool regular;
  } cases[] = {{"real", true}, {"to-real", true},  {"fifo", false},
               {"dir", false}, {"to-null", false}, {"missing", false}};
  std::vector<Entry> entries;
  // Shard ids count from 1 in the order of `cases`, so ShardID - 1 leads back to the case below.
  for (const auto& c : cases) entries.push_back(E(entries.size() + 1, c.file, 1, 5));
  Write("20240101T000000Z", entries);
  Result<Incremental> got = LoadIncremental(dir_.path());
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->Shards.size(), 5u);  // all but the missing file
  // Walks the entries as written, not the loaded shards, so that the missing file is checked as
  // well: a failed Stat counts as not regular. Stat follows links, which makes to-real regular and
  // to-null a device.
  for (const Entry& e : entries) {
    const bool regular = cases[e.ShardID - 1].regular;
    EXPECT_EQ(HasRegularFile(dir_.path(), e), regular) << e.FileName;
  }
}

// Total adds up over the calls, 3 + 0 + 2 = 5, and the bytes reach the inner writer unchanged.
TEST(CountingWriter, CountsAcceptedBytes) {
  io::StringWriter inner;
  CountingWriter w(inner);
  ASSERT_FALSE(w.Write("abc"));
  ASSERT_FALSE(w.Write(""));
  ASSERT_FALSE(w.Write("de"));
  EXPECT_EQ(w.Total, 5);
  EXPECT_EQ(inner.str(), "abcde");
}

}  // namespace
}  // namespace rivezara::cmd::zerovor::backup_util
