// restore through the real binary: the listing views, a full restore with its metadata
// import, a single shard restored in place, and the refusals.
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/json/base64.h"
#include "tests/e2e/backup_fixture.h"

namespace rivezara::tests {
namespace {

// The stand-in notices a short upload once the tool's connection has closed.
bool WaitForShortUploads(const DataStub& node, size_t n) {
  // Polls every 10 ms for up to 500 rounds, about 5 seconds, and stops as soon as the node has
  // recorded `n` short uploads.
  for (int i = 0; i < 500 && node.ShortUploads().size() < n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Exact equality, so a surplus upload fails as a missing one does. `n` is the total since the
  // stub started, not the number added by the latest run.
  return node.ShortUploads().size() == n;
}

// Makes output comparable by masking run times: " in 12.5ms, 5 shards" becomes " in T, 5 shards".
// The match ends at the first character outside digits, dot and unit letters, so the comma after a
// duration survives.
std::string Timeless(std::string s) {
  RE2::GlobalReplace(&s, " in [0-9.hmsµn]+", " in T");
  return s;
}

// Each test starts with a fresh backup of the fixture's cluster in `dir`, then runs the tool's
// restore on it. The stubs keep recording for the whole test, so meta requests are judged from
// `before` onwards, and uploads by their running totals on n1 and n2.
class RestoreTest : public BackupCluster {
 protected:
  void SetUp() override {
    BackupCluster::SetUp();
    ProcessResult r = Tool({"backup", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    // A bare file name; tests that open the manifest join it to `dir` first.
    manifest = Files(".manifest")[0];
    // Drops the 9 characters of ".manifest". What remains is the prefix that the metadata and
    // shard files of this backup share, as in base + ".s3.tar.gz".
    base = manifest.substr(0, manifest.size() - 9);
    // Must follow the backup, whose own requests would otherwise count as the restore's.
    before = meta.Requests().size();
  }

  // The cluster after an import: every group and shard under a new id (+100); shard 101 on
  // both nodes, 103 on node 2, 104 on node 1. Without group 11 when `dropGroup11`.
  std::string Imported(bool dropGroup11 = false) {
    // A copy, so `doc` keeps the old ids that the tests compare with.
    meta::Data d = doc;
    for (auto& db : d.Databases) {
      for (auto& rp : db.RetentionPolicies) {
        sm::ShardGroupInfos kept;
        for (auto& g : rp.ShardGroups) {
          // Tested before the renumbering below, while the group still has its backed-up id.
          if (dropGroup11 && g.ID == 11) continue;
          g.ID += 100;
          for (auto& s : g.Shards) s.ID += 100;
          kept.push_back(g);
        }
        rp.ShardGroups = kept;
      }
    }
    // Two owners for shard 101 make the tool upload the same file twice. The indexes follow the
    // layout of `doc`: database 0 is "db", its policy 0 is autogen with groups 10 and 11, and its
    // policy 1 is short.
    d.Databases[0].RetentionPolicies[0].ShardGroups[0].Shards[0].Owners = {{1}, {2}};
    // With group 11 dropped there is no second group in autogen, and this index would run past the
    // end.
    if (!dropGroup11) d.Databases[0].RetentionPolicies[0].ShardGroups[1].Shards[0].Owners = {{2}};
    d.Databases[0].RetentionPolicies[1].ShardGroups[0].Shards[0].Owners = {{1}};
    return *d.MarshalBinary();
  }

  // Requests since the backup that made the directory.
  std::vector<StubRequest> Since() {
    std::vector<StubRequest> all = meta.Requests();
    // Both iterators come from the one local copy; two calls of Requests() would give iterators of
    // different vectors.
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
  std::vector<std::string> MetaRequests() {
    std::vector<std::string> out;
    for (const StubRequest& r : Since()) out.push_back(r.Line());
    return out;
  }

  std::string manifest, base;
  size_t before = 0;
};

// Compares whole outputs, tabs included. The sizes are sums over shards: autogen has 201000 + 0 +
// 203000 = 404000, and with the 204000 of short the database has 608000. Empty shards count as
// shards but add no bytes.
TEST_F(RestoreTest, ListViews) {
  const std::string head =
      "Using backup directory: " + dir.path() + "\nUsing meta backup: " + base + ".meta\n";
  struct Case {
    std::vector<std::string> args;
    std::string table;
  };
  std::vector<Case> cases = {
      {{},
       "Database\tRetention Policies\tShards\t\tBegin Time\t\tEnd Time\t\tSize\t\t\n"
       "--------\t--------\t\t--------\t--------\t\t--------\t\t--------\t\n"
       "db\t\t2\t\t\t4\t\t1970-01-01T00:00:00Z\t1970-01-01T02:00:00Z\t608000\n"
       "db2\t\t1\t\t\t1\t\t1970-01-01T00:00:00Z\t1970-01-01T01:00:00Z\t0\n"},
      {{"-db", "db"},
       "Database:  db\n"
       "Retention Policy\tShards\t\tBegin Time\t\tEnd Time\t\tSize\t\t\n"
       "--------\t\t--------\t--------\t\t--------\t\t--------\t\n"
       "autogen\t\t\t3\t\t1970-01-01T00:00:00Z\t1970-01-01T02:00:00Z\t404000\n"
       "short\t\t\t1\t\t1970-01-01T00:00:00Z\t1970-01-01T01:00:00Z\t204000\n"},
      {{"-db", "db", "-rp", "autogen"},
       "Database:         db\nRetention Policy: autogen\n\n"
       "Shard Group\tShard ID\tBegin Time\t\tEnd Time\t\tSize\t\t\n"
       "--------\t--------\t--------\t\t--------\t\t--------\t\n"
       "10\t\t1\t\t1970-01-01T00:00:00Z\t1970-01-01T01:00:00Z\t201000\n"
       "10\t\t2\t\t1970-01-01T00:00:00Z\t1970-01-01T01:00:00Z\t0\n"
       "11\t\t3\t\t1970-01-01T01:00:00Z\t1970-01-01T02:00:00Z\t203000\n"},
      {{"-shard", "4"},
       "Shard ID\tDatabase\tRetention Policy\tBegin Time\t\tEnd Time\t\tSize\t\t\n"
       "--------\t--------\t--------\t\t--------\t\t--------\t\t--------\t\n"
       "4\t\tdb\t\tshort\t\t\t1970-01-01T00:00:00Z\t1970-01-01T01:00:00Z\t204000\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"restore", "-list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir.path());
    ProcessResult r = Tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // args[2] is the first filter flag, or the directory when the case has no filter, so it exists
    // in every case.
    EXPECT_EQ(r.out, head + c.table) << args[2];
  }
  // The listings come from the backup directory alone, without a request to the meta node.
  EXPECT_TRUE(MetaRequests().empty());
}

TEST_F(RestoreTest, FullRestoreImportsMetadataAndUploadsToEveryOwner) {
  // The answer to the import tells the tool the new ids and owners, so the ids from 101 up and the
  // target nodes below all follow from Imported().
  meta.On("POST", "/restore-meta", {{200, Imported(), {}, {}}});
  ProcessResult r = Tool({"restore", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The byte counts are bytes sent, not bytes read: shard 1 goes to two owners, 2 * 201000 =
  // 402000, and the total is 402000 + 203000 + 204000 = 809000. Shards 2 and 5 hold no data, yet
  // both are among the 5 shards mapped.
  EXPECT_EQ(Timeless(r.out),
            "Using backup directory: " + dir.path() + "\nUsing meta backup: " + base +
                ".meta\n"
                "Restoring meta data... Done. Restored in T, 5 shards mapped\n"
                "Restoring db db, rp autogen, shard 1 to shard 101...\n"
                "Copying data to " +
                n1->Addr() + "... Copying data to " + n2->Addr() +
                "... Done. Restored shard 1 into shard 101 in T, 402000 bytes transferred\n"
                "Skipping shard 2: no shard data\n"
                "Restoring db db, rp autogen, shard 3 to shard 103...\n"
                "Copying data to " +
                n2->Addr() +
                "... Done. Restored shard 3 into shard 103 in T, 203000 bytes transferred\n"
                "Restoring db db, rp short, shard 4 to shard 104...\n"
                "Copying data to " +
                n1->Addr() +
                "... Done. Restored shard 4 into shard 104 in T, 204000 bytes transferred\n"
                "Skipping shard 5: no shard data\n"
                "Restored from " +
                dir.path() + " in T, transferred 809000 bytes\n");

  // The import carries the backed-up metadata, with at least one replica per policy.
  std::vector<StubRequest> reqs = Since();
  ASSERT_EQ(reqs.size(), 1u);
  ASSERT_EQ(reqs[0].Line(), "POST /restore-meta");
  // rfind from position 0 is a prefix test.
  ASSERT_EQ(reqs[0].body.rfind("{\"data\":\"", 0), 0u);
  // The prefix {"data":" is 9 characters and the closing "} another 2, hence the 11. Any further
  // member after the data would end up in the base64 text and break the decoding.
  std::string b64 = reqs[0].body.substr(9, reqs[0].body.size() - 11);
  meta::Data sent;
  ASSERT_FALSE(sent.UnmarshalBinary(*json::Base64Decode(b64)));
  EXPECT_EQ(sent.Databases[0].RetentionPolicies[1].ReplicaN, 1);
  // The groups are sent with their old ids and owners; renumbering is left to the node that
  // imports them.
  EXPECT_EQ(sent.Databases[0].RetentionPolicies[0].ShardGroups,
            doc.Databases[0].RetentionPolicies[0].ShardGroups);

  // Collects a node's uploads by shard id and checks that each one is as long as the size
  // announced for it.
  auto uploads = [](const DataStub& n) {
    std::map<uint64_t, std::string> out;
    for (const StubRestore& u : n.Restores()) {
      EXPECT_EQ(u.database, "db");
      EXPECT_EQ(u.size, u.data.size());
      out[u.shard_id] = u.data;
    }
    return out;
  };
  auto on1 = uploads(*n1), on2 = uploads(*n2);
  // The counts are taken before the lookups below, because operator[] adds an empty entry for an
  // id that is missing.
  EXPECT_EQ(on1.size(), 2u);
  EXPECT_EQ(on2.size(), 2u);
  // A missing shard compares as an empty string and fails. EXPECT_TRUE on the comparison also
  // keeps a mismatch from printing some 200 KB of data.
  EXPECT_TRUE(on1[101] == ShardBytes(1, 201'000) && on2[101] == ShardBytes(1, 201'000));
  EXPECT_TRUE(on2[103] == ShardBytes(3, 203'000));
  EXPECT_TRUE(on1[104] == ShardBytes(4, 204'000));
}

TEST_F(RestoreTest, SingleExistingShardGoesInPlace) {
  ProcessResult r = Tool({"restore", "-shard", "3", dir.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Skipping meta restore for single, existing shard\n"
                       "Restoring db db, rp autogen, shard 3 to shard 3...\n"),
            std::string::npos)
      << r.out;
  // One read of the cluster's metadata is enough to find the shard still in place; no import is
  // sent.
  EXPECT_EQ(MetaRequests(), (std::vector<std::string>{"GET /?index=0"}));
  // Without an import the owners are those of the live metadata, which puts shard 3 on node 1
  // alone. After Imported() it would be node 2.
  ASSERT_EQ(n1->Restores().size(), 1u);
  EXPECT_EQ(n1->Restores()[0].shard_id, 3u);
  EXPECT_TRUE(n1->Restores()[0].data == ShardBytes(3, 203'000));
  EXPECT_TRUE(n2->Restores().empty());
}

// The import answers without group 11, so shard 3 has no counterpart. The tool reports it and
// exits with 1, but goes on with the other shards instead of stopping there.
TEST_F(RestoreTest, UnmatchedShardIsNamedAndFailsTheRun) {
  meta.On("POST", "/restore-meta", {{200, Imported(true), {}, {}}});
  ProcessResult r = Tool({"restore", dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Shard 3 not restored: no matching shard in the cluster\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(n1->Restores().size(), 2u);  // shards 101 and 104 still went up
}

// A damaged file fails the run before the node has every byte: the node sees a short
// upload, never a complete one.
TEST_F(RestoreTest, CorruptShardFileFailsTheRun) {
  const std::string path = dir / (base + ".s3.tar.gz");
  const std::string good = *os::ReadFile(path);
  std::string flipped = good;
  // A gzip stream ends with 8 bytes, a 4-byte CRC and a 4-byte length. The sixth byte from the end
  // is therefore the third of the CRC, and XOR with a nonzero value is certain to change it.
  // Cutting 3 bytes instead leaves the CRC whole and the length incomplete. In both cases the
  // compressed data itself is intact, so the damage shows only after the last data byte is
  // decoded.
  flipped[flipped.size() - 6] ^= 0x55;  // inside the trailer's checksum
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"flipped CRC", flipped, "gzip: invalid checksum"},
      {"cut trailer", good.substr(0, good.size() - 3), "unexpected EOF"},
  };
  // The stub's list of short uploads grows over the cases, so each run waits for a total one
  // higher.
  size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(os::WriteFile(path, c.bytes, 0600));
    ProcessResult r = Tool({"restore", "-shard", "3", dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("corrupt shard file " + path + ": " + c.reason), std::string::npos)
        << r.err;
    ASSERT_TRUE(WaitForShortUploads(*n1, ++runs));
  }
  EXPECT_TRUE(n1->Restores().empty());
  // The node was promised all 203000 bytes and got fewer, which is how it can tell that the upload
  // is incomplete.
  for (const StubRestore& u : n1->ShortUploads()) {
    EXPECT_EQ(u.size, 203'000u);
    EXPECT_LT(u.data.size(), u.size);
  }
}

// The file stays good while the manifest's size is one too low, one too high or negative. Both
// directions matter: the tool has to notice surplus bytes as well as missing ones.
TEST_F(RestoreTest, ManifestSizeMustMatchTheFile) {
  const std::string original = Read(manifest);
  const std::string shard = dir / (base + ".s3.tar.gz");
  struct Case {
    const char* size;
    std::string err;
  };
  const Case cases[] = {
      {"202999", "corrupt shard file " + shard +
                     ": uncompressed size 203000 differs from the manifest's size 202999"},
      {"203001", "corrupt shard file " + shard +
                     ": uncompressed size 203000 differs from the manifest's size 203001"},
      {"-1", "manifest " + (dir / manifest) + ": shard 3 has negative size -1"},
  };
  size_t short_uploads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Each case edits the original text, so the changes do not add up.
    std::string text = original;
    // Replace reports whether it found the pattern. Without the assertion, a change in the
    // manifest's layout would leave the file unedited.
    ASSERT_TRUE(RE2::Replace(&text, "\"size\": 203000", std::string("\"size\": ") + c.size));
    ASSERT_FALSE(os::WriteFile(dir / manifest, text, 0600));
    ProcessResult r = Tool({"restore", "-shard", "3", dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // A negative size is refused before the upload starts, so the node has no short upload to wait
    // for; hence 2 in total after three cases.
    if (c.size[0] != '-') {
      ASSERT_TRUE(WaitForShortUploads(*n1, ++short_uploads));
    }
  }
  EXPECT_TRUE(n1->Restores().empty());
  EXPECT_EQ(n1->ShortUploads().size(), 2u);
}

// A manifest, metadata file or shard file that is not a regular file is refused by name,
// at once, before the cluster is changed: nothing may hang the tool or fill its memory.
TEST_F(RestoreTest, FilesThatAreNotRegularAreRefused) {
  // Scripted so that a restore that wrongly got as far as the import would receive a usable answer
  // and carry on to the uploads, where the checks after the loop would see it.
  meta.On("POST", "/restore-meta", {{200, Imported(), {}, {}}});
  struct Case {
    std::string file;
    std::vector<std::vector<std::string>> commands;
  };
  const std::vector<std::string> restore = {"restore", dir.path()};
  const std::vector<std::string> list = {"restore", "-list", dir.path()};
  const std::vector<std::string> backup = {"backup", dir.path()};
  const std::vector<std::string> full = {"restore", "-full", dir / manifest};
  const Case cases[] = {
      {manifest, {restore, list, backup, full}},
      {base + ".meta", {restore, list}},
      {base + ".s1.tar.gz", {restore}},
  };
  // A socket cannot even be opened: it is refused in the same words.
  const std::pair<const char*, int (*)(const std::string&)> kinds[] = {
      {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); }},
      {"link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()); }},
      {"socket", os::MakeSocketFile},
  };
  ProcessOptions quick;
  quick.timeout_ms = 5000;  // a tool that hangs on a FIFO fails the case, not the suite
  for (const Case& c : cases) {
    const std::string path = dir / c.file;
    const std::string kept = *os::ReadFile(path);
    for (const auto& [kind, make] : kinds) {
      // The name has to be free first: mkfifo and symlink fail when the path exists. From the
      // second kind on, this removes the previous special file, and for the link only the link
      // itself.
      ASSERT_TRUE(os::Remove(path).ok());
      ASSERT_EQ(make(path), 0) << kind;
      for (const auto& command : c.commands) {
        SCOPED_TRACE(c.file + ", " + kind + ", " + command[0] + " " + command[1]);
        // RunTool is called directly to pass the short time-out, so the meta node's address has to
        // be given here.
        std::vector<std::string> args = {"-bind", meta.Addr()};
        args.insert(args.end(), command.begin(), command.end());
        ProcessResult r = RunTool(args, quick);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("open " + path + ": not a regular file\n"), std::string::npos)
            << r.err;
      }
    }
    // The last special file must go before the bytes are written back, and the bytes must be back
    // before the next case, which expects every other file of the backup to be intact.
    ASSERT_TRUE(os::Remove(path).ok());
    ASSERT_FALSE(os::WriteFile(path, kept, 0600));
  }
  // Only the import is ruled out here; requests that merely read are tolerated, since one of the
  // commands is a backup.
  for (const std::string& line : MetaRequests())
    EXPECT_EQ(line.find("restore-meta"), std::string::npos) << line;
  EXPECT_TRUE(n1->Restores().empty() && n2->Restores().empty());
  EXPECT_TRUE(n1->ShortUploads().empty() && n2->ShortUploads().empty());

  // A link to a regular file is followed, as cp and tar follow it.
  const std::string shard = dir / (base + ".s3.tar.gz");
  // The real file stays in the directory under another name. Together with the /dev/zero case this
  // shows that the check looks at what a link points to, not at the link.
  ASSERT_TRUE(os::Rename(shard, dir / "elsewhere").ok());
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), shard.c_str()), 0);
  ProcessResult r = Tool({"restore", "-shard", "3", dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(n1->Restores().size(), 1u);
  EXPECT_TRUE(n1->Restores()[0].data == ShardBytes(3, 203'000));
}

// The two kinds of name fail differently: a shard file name with a path in it costs only that
// shard and the run still ends with 0, while such a name for the metadata ends the run, as nothing
// can be restored without it.
TEST_F(RestoreTest, ManifestNamesAreOnlyPlainFileNames) {
  std::string text = Read(manifest);
  RE2::GlobalReplace(&text, base + R"(\.s3\.tar\.gz)", "../" + base + ".s3.tar.gz");
  ASSERT_FALSE(os::WriteFile(dir / "edited.json", text, 0600));
  meta.On("POST", "/restore-meta", {{200, Imported(), {}, {}}});
  ProcessResult r = Tool({"restore", "-full", dir / "edited.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Skipping invalid shard data filename: \"../" + base + ".s3.tar.gz\"\n"),
            std::string::npos)
      << r.out;

  // Edits the text that already has the bad shard name; the metadata name is reported all the
  // same.
  RE2::GlobalReplace(&text, base + R"(\.meta)", "/etc/passwd");
  ASSERT_FALSE(os::WriteFile(dir / "edited.json", text, 0600));
  r = Tool({"restore", "-full", dir / "edited.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("invalid meta data filename: \"/etc/passwd\""), std::string::npos) << r.err;
}

TEST_F(RestoreTest, LimitedManifestReplacesOnlyWhatItNames) {
  os::TestDir limited;
  ProcessResult r = Tool({"backup", "-db", "db", limited.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string m;
  // The backup's name is not known in advance, so the manifest is found by its extension. `m`
  // holds the full path, as -full expects a file.
  for (const auto& e : std::filesystem::directory_iterator(limited.path())) {
    if (e.path().extension() == ".manifest") m = e.path();
  }
  r = Tool({"restore", "-full", "-db", "db2", m});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("database 'db2' was not backed up in '" + limited.path() + "'"),
            std::string::npos)
      << r.err;

  // The manifest names no policy: the operator's stays in force.
  meta.On("POST", "/restore-meta", {{200, Imported(), {}, {}}});
  // The second backup and the refused restore came after SetUp took its count, so the mark is
  // moved to leave just the next run's requests in Since().
  before = meta.Requests().size();
  r = Tool({"restore", "-full", "-rp", "short", "-db", "db", m});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<StubRequest> reqs = Since();
  ASSERT_EQ(reqs.size(), 1u);
  // The closing brace is part of the pattern: these are the last members of the body, with no new
  // database or policy name after them.
  EXPECT_NE(reqs[0].body.find(R"("database":"db","retention-policy":"short"})"), std::string::npos);
  EXPECT_NE(r.out.find("Restoring db db, rp short, shard 4 to shard 104...\n"), std::string::npos)
      << r.out;
  // The answer describes the whole cluster, shard 101 included, so the tool itself has to keep to
  // the chosen policy.
  EXPECT_EQ(r.out.find("shard 1 to"), std::string::npos) << r.out;
}

TEST_F(RestoreTest, RefusedBeforeAnyRequest) {
  os::TestDir empty;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"restore", empty.path()}, "no manifest files found in: " + empty.path()},
      {{"restore", "-rp", "autogen", dir.path()},
       "database (db) is required when retention policy (rp) is specified"},
      {{"restore", "-newdb", "x", dir.path()},
       "database (db) is required when new database (newdb) is specified"},
      {{"restore", "-db", "db", "-newrp", "x", dir.path()},
       "retention policy (rp) is required when new retention policy (newrp) is specified"},
      {{"restore", dir / manifest}, "argument must be a directory unless -full is specified"},
      {{"restore"}, "manifest/directory is required"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Tool(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // `before` dates from SetUp, so this one check covers all the runs above.
  EXPECT_TRUE(MetaRequests().empty());
}

}  // namespace
}  // namespace rivezara::tests
