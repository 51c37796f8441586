// Writes the seed corpora of the fuzz targets from our own encoders:
//   rz_fuzz_seeds DIR   (DIR is fuzz/corpus; each target's seeds go to DIR/<target>/)
// A seed's first byte is what its target reads first (a mode, a mask or a picked type).
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cmd/zerovor/backup_util/manifest.h"
#include "fuzz/picks.h"
#include "meta/config.h"
#include "meta/data.h"
#include "meta/fixture_testing.h"
#include "meta/internal/meta.pb.h"
#include "mux/frame.h"
#include "platform/gzip/writer.h"
#include "platform/io/adapters.h"
#include "platform/io/copy.h"
#include "roaring/bitmap.h"
#include "roaring/msgpack_codec.h"
#include "roaring/snappy_framing.h"
#include "rpc/internal/codec.h"
#include "rpc/internal/registry.h"
#include "rpc/wrappers.h"
#include "services/meta/internal/meta.pb.h"
#include "services/meta/wire.h"
#include "storage/reads/datatypes/protowire/testing.h"
#include "tlv/tlv.h"

using namespace rivezara;
namespace fs = std::filesystem;

namespace {

// Seeds stay small so that the corpus stays cheap to keep and to run.
constexpr size_t kMaxSeed = 9 * 1024;

// The name becomes the file name inside the target's directory, so two seeds of one target must
// not share a name, or the later one replaces the earlier. The bytes are the whole file, selector
// byte included.
struct Seed {
  std::string name;
  std::string bytes;
};
using Seeds = std::vector<Seed>;

// Ends the process with status 1. Files written before that point stay on disk, so a failed run
// leaves a partly filled corpus.
[[noreturn]] void Fail(std::string_view what) {
  std::cerr << "rz_fuzz_seeds: " << what << "\n";
  std::exit(1);
}

// Takes the result by value so that the value can be moved out of it; on failure the process ends
// here and the caller has no error to handle.
template <class T>
T Must(errors::Result<T> r, std::string_view what) {
  if (!r.ok()) Fail(std::string(what) + ": " + r.error().Text());
  return std::move(r).value();
}

// The counterpart of Must for calls that return only an error; an Error converts to true when it
// holds one.
void MustOK(const errors::Error& e, std::string_view what) {
  if (e) Fail(std::string(what) + ": " + e.Text());
}

// Keeps the low eight bits. Building the string from a count and a character keeps a zero byte,
// which a plain "\0" literal would lose by counting as empty.
std::string Byte(unsigned b) { return std::string(1, static_cast<char>(b)); }

// One whole frame, written by the same encoder the rest of the program uses. Tlv cuts its first
// byte, the type, out of one; RpcMessages joins several into a stream.
std::string Frame(uint8_t type, std::string_view value) {
  io::StringWriter w;
  MustOK(tlv::WriteTLV(w, type, value), "tlv frame");
  return w.str();
}

Seeds Tlv() {
  const std::string two = Frame(20, "status") + Frame(0, "");
  // In the last seed the explicit count of 8 matters: the literal begins with a zero byte, so
  // without the count it would make an empty string and the frame would have no length at all.
  return {
      {"one-frame", Byte(0xff) + Frame(19, std::string(40, 'x'))},
      {"two-frames-in-chunks", Byte(0x00) + two},
      // A length far beyond what follows: the reader must not reserve it.
      {"announced-length", Byte(0x55) + Frame(7, std::string(1000, 'y')).substr(0, 1) +
                               std::string("\x00\x00\x00\x00\x3f\xff\xff\xf0", 8) + "abc"},
  };
}

// The length is passed apart from the body because only data frames have one. For those the caller
// must keep the two equal, as 5 with "hello"; window updates, pings and go-aways put a value of
// their own there, as 4096, and no body.
std::string MuxFrame(uint8_t type, uint16_t flags, uint32_t stream, uint32_t length,
                     std::string_view body = {}) {
  mux::header h(type, flags, stream, length);
  return std::string(h.bytes().begin(), h.bytes().end()) + std::string(body);
}

Seeds MuxSession() {
  using namespace mux;
  // Opens stream 1, sends five bytes on it and finishes it with an empty data frame. Two server
  // seeds share it under different first bytes, so the same frames arrive in different ways.
  const std::string opened = MuxFrame(typeWindowUpdate, flagSYN, 1, 0) +
                             MuxFrame(typeData, 0, 1, 5, "hello") +
                             MuxFrame(typeData, flagFIN, 1, 0);
  return {
      // Server side (bit 0 clear): the peer opens odd streams.
      {"server-stream", Byte(0x00) + opened},
      {"server-ping-goaway", Byte(0xfe) + opened + MuxFrame(typePing, flagSYN, 0, 7) +
                                 MuxFrame(typeGoAway, 0, 0, goAwayNormal)},
      {"server-data-syn-reset", Byte(0x10) + MuxFrame(typeData, flagSYN, 3, 2, "hi") +
                                    MuxFrame(typeWindowUpdate, 0, 3, 4096) +
                                    MuxFrame(typeWindowUpdate, flagRST, 3, 0)},
      // Client side: stream 1 is ours, the peer acknowledges it and opens stream 2.
      {"client-ack-and-open",
       Byte(0x01) + MuxFrame(typeWindowUpdate, flagACK, 1, 0) + MuxFrame(typeData, 0, 1, 3, "abc") +
           MuxFrame(typeWindowUpdate, flagSYN, 2, 0) + MuxFrame(typeData, flagFIN, 2, 1, "z") +
           MuxFrame(typePing, flagACK, 0, 1)},
      {"client-protocol-error", Byte(0x03) + MuxFrame(typeGoAway, 0, 0, goAwayProtoErr)},
  };
}

// A complete member. Close() must come before out is read, as a gzip member ends with a checksum
// and a length that can only be written once the text is complete.
std::string GzipMember(std::string_view text) {
  io::StringWriter out;
  gzip::WriterOptions options;
  options.threads = 1;
  // Far below the size of the longer sample, so that even a small seed is more than one block of
  // input: the 40 lines in Gzip make 910 bytes, over 14 times this size.
  options.block_size = 64;
  gzip::Writer w(out, options);
  MustOK(w.Write(text), "gzip write");
  MustOK(w.Close(), "gzip close");
  return out.str();
}

// Members written one after the other are still one gzip stream, so the second seed makes a reader
// go on past the first trailer. The empty member has a header and a trailer but no text.
Seeds Gzip() {
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "shard " + std::to_string(i) + " of the backup\n";
  return {
      {"member", Byte(0xff) + GzipMember(lines)},
      {"two-members-in-chunks", Byte(0x00) + GzipMember("first\n") + GzipMember("second\n")},
      {"empty-member", Byte(0x33) + GzipMember("")},
  };
}

// A bitmap is a set, so the order of the values does not matter and a repeated one counts once.
roaring::Bitmap Values(std::initializer_list<uint32_t> values) {
  roaring::Bitmap b;
  for (uint32_t v : values) b.Add(v);
  return b;
}

// Bitmaps with every kind of container, also with four or more containers.
std::vector<std::pair<std::string, roaring::Bitmap>> Bitmaps() {
  std::vector<std::pair<std::string, roaring::Bitmap>> out;
  // A container holds the values that share their upper 16 bits. These five fall into three: 1 and
  // 5 under key 0, 70000 and 70001 under key 1, and 4000000000 under key 61035.
  out.emplace_back("array", Values({1, 5, 70000, 70001, 4000000000u}));
  // Uses keys 0, 1, 3 and 5, so four containers. That is the count from which the portable format
  // adds an offset table to a bitmap with runs; dropping one of them would lose that layout.
  roaring::Bitmap runs;
  runs.AddRange(10, 3000);
  runs.AddRange(1 << 16, (1 << 16) + 65536);
  runs.Add(3u << 16);
  runs.AddRange((5u << 16) + 100, (5u << 16) + 200);
  // Chooses the run form for containers where it is smaller, so it has to follow the last change
  // to the bitmap.
  runs.RunOptimize();
  out.emplace_back("runs", std::move(runs));
  roaring::Bitmap dense;
  // 5,000 even numbers under one key: more than the 4,096 an array container may hold, and with no
  // two adjacent, so runs would not pay either. The container is therefore a bitmap of 8,192
  // bytes, which still fits under kMaxSeed.
  for (uint32_t v = 0; v < 10000; v += 2) dense.Add(v);
  out.emplace_back("bitmap", std::move(dense));
  out.emplace_back("empty", roaring::Bitmap());
  return out;
}

// The low two bits of the first byte choose the reader in the target's switch: 0 reads a stream, 1
// bytes, 2 a buffer in place, 3 base64.
Seeds RoaringPortable() {
  Seeds seeds;
  for (auto& [name, b] : Bitmaps()) {
    auto bytes = b.ToBytes();
    MustOK(bytes.err, "bitmap bytes");
    seeds.push_back({name + "-stream", Byte(0x00) + bytes.value});
    // Base64 turns three bytes into four, so some 8,200 bytes would become over 10,900, past
    // kMaxSeed, and main would stop. The stream form above is already stored.
    if (name == "bitmap") continue;  // the large one once is enough
    seeds.push_back({name + "-bytes", Byte(0x01) + bytes.value});
    // The byte is 0x06: its low bits pick the buffer reader and (0x06 >> 2) & 7 gives an offset of
    // 1, so the data starts one byte into the allocation.
    seeds.push_back({name + "-buffer-unaligned", Byte(0x02 | 1 << 2) + bytes.value});
    auto text = b.ToBase64();
    MustOK(text.err, "bitmap base64");
    seeds.push_back({name + "-base64", Byte(0x03) + text.value});
  }
  return seeds;
}

// Each bitmap is stored twice, framed and unframed, matching the two settings of bit 0 in the
// target; the codec members follow with bit 7 set.
Seeds RoaringMsgpack() {
  Seeds seeds;
  for (auto& [name, b] : Bitmaps()) {
    io::StringWriter framed;
    MustOK(b.WriteToMsgpack(framed).err, "bitmap msgpack");
    seeds.push_back({name + "-framed", Byte(0x00) + framed.str()});
    // The body alone, as the target frames it itself.
    io::StringReader in(framed.str());
    // Reading through the framing takes it off again. If it were left on, the target would frame
    // the bytes a second time and its decoder would meet framing where it expects MessagePack.
    roaring::framedReader body(in);
    io::StringWriter unframed;
    MustOK(io::Copy(unframed, body).error(), "bitmap msgpack body");
    seeds.push_back({name + "-body", Byte(0x01) + unframed.str()});
  }
  // Values of the codec members that the form does not hold: the first byte is 0x80, the
  // member's number and a read pattern.
  auto member = [&seeds](unsigned pick, const std::string& name, const auto& value) {
    std::string bytes;
    roaring::MarshalMsg(value, bytes);
    // The pick is an index into the target's kMembers, so the numbers used below depend on the
    // order of that list: moving an entry there sends these seeds to another type.
    seeds.push_back({"member-" + name, Byte(0x80 | pick) + bytes});
  };
  member(0, "kind", roaring::contype{roaring::run16Contype});
  auto bc = std::make_shared<roaring::bitmapContainer>();
  for (uint16_t v : {3, 900, 65535}) bc->iadd(v);
  roaring::bitmapContainerShortIterator bits(bc);
  // One step, so that the saved state is that of an iterator already under way.
  bits.next();
  // 1 | 3 << 4 is 0x31, and with bit 7 set 0xB1. The target takes member 1 from the low four bits
  // and read pattern 3 from (0xB1 >> 4) & 7.
  member(1 | 3 << 4, "bitmap-iterator", bits);
  auto rc =
      std::make_shared<roaring::runContainer16>(std::vector<roaring::interval16>{{1, 2}, {10, 5}});
  roaring::runIterator16 runs(rc);
  // Four steps go past the end of the first interval, so the saved position lies in the second.
  for (int i = 0; i < 4; ++i) runs.next();
  member(2 | 5 << 4, "run-iterator", runs);
  member(2, "run-iterator-none", roaring::runIterator16());
  member(3 | 1 << 4, "run-builder", roaring::addHelper16{7, 1, 5, {{1, 2}}, rc});
  // The null container makes the encoder write the absent form, which the builder above, holding
  // rc, does not reach.
  member(3, "run-builder-none", roaring::addHelper16{0, 0, 1, {}, nullptr});
  return seeds;
}

// Must stay plain ASCII, because Utf16 widens it byte by byte, and must decode, because MetaConfig
// checks it before making any seed.
constexpr std::string_view kConfig = R"(reporting-disabled = true
bind-address = ":8088"
hostname = "meta1"

[meta]
  dir = "/var/lib/rivezara/meta"
  retention-autocreate = false
  bind-address = ":8089"
  auth-enabled = true
  http-bind-address = ":8091"
  https-enabled = false
  gossip-frequency = "5s"
  announcement-expiration = "30s"
  election-timeout = "1s"
  lease-duration = "1m0s"
  shared-secret = "s"

[logging]
  format = "logfmt"
  level = "warn"
  suppress-logo = true

[tls]
  ciphers = ["TLS_AES_128_GCM_SHA256"]
  min-version = "tls1.2"
)";

// Each name is the prefix, the section if there is one, and a key of kConfig in capitals with
// underscores for dashes: gossip-frequency under [meta] becomes RIVEZARA_META_GOSSIP_FREQUENCY.
// Renaming a key there means renaming it here.
constexpr std::string_view kEnvironment =
    "RIVEZARA_META_DIR=/srv/meta\n"
    "RIVEZARA_META_GOSSIP_FREQUENCY=250ms\n"
    "RIVEZARA_META_AUTH_ENABLED=t\n"
    "RIVEZARA_LOGGING_LEVEL=debug\n"
    "RIVEZARA_TLS_MIN_VERSION=tls1.3\n"
    "RIVEZARA_REPORTING_DISABLED=0\n";

// Puts the byte order mark first, then two bytes for each character. This is right for ASCII only;
// a longer UTF-8 sequence would be split into wrong characters.
std::string Utf16(std::string_view ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    // The braces build a string of exactly two characters, so the zero byte is kept: 'r' becomes
    // 00 72 in big-endian order and 72 00 in little-endian.
    out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

Seeds MetaConfig() {
  // Four zero bytes stand between the configuration text and the environment lines. The count is
  // given because the literal alone would end at its first zero and add nothing.
  const std::string env = std::string("\0\0\0\0", 4) + std::string(kEnvironment);
  // The sample must decode, or the seeds would stop at the first step.
  rivezara::meta::Config c = rivezara::meta::NewConfig();
  MustOK(c.FromToml(kConfig), "sample configuration");
  // Keys past the nesting limit, and points that are no part of a key.
  std::string deep = "x";
  // One "x" and 299 times ".x" make a key of 300 parts.
  for (int i = 1; i < 300; ++i) deep += ".x";
  // Comes first in some seeds and last in others. Placed first, it makes the deep key that follows
  // it part of the [meta] table.
  const std::string dir = "[meta]\ndir = \"/m\"\n";
  std::string floats = "f = [0.5";
  // Runs from 0.5 to 299.5: 300 points, as many as deep has parts, yet none of them separates
  // parts of a key.
  for (int i = 1; i < 300; ++i) floats += ", " + std::to_string(i) + ".5";
  return {
      {"plain", std::string(kConfig) + env},
      {"utf8-mark", "\xEF\xBB\xBF" + std::string(kConfig)},
      {"utf16le-mark", Utf16(kConfig, false) + env},
      {"utf16be-mark", Utf16(kConfig, true)},
      {"deep-key", dir + deep + " = 1\n"},
      {"deep-header", dir + "[" + deep + "]\n"},
      {"deep-array-of-tables", "[[" + deep + "]]\n" + dir},
      {"float-array", dir + floats + "]\n"},
      {"quoted-keys", "\"a.b.c\" = 1\n'x.y' = 2\nt = {a.b = 1, c = [{d.e = 2.5}]} # " + deep +
                          "\ns = \"\"\"\n" + deep + "\n\"\"\"\nl =  + deep + \n" + dir +
                          "[\"t.u\".'v.w']\n"},
  };
}

Seeds MetaSnapshot() {
  const rivezara::meta::Data fixture = rivezara::meta::testing::SnapshotFixture();
  // The catalogue seed names the base class in its call, which encodes the base part's own form
  // and not the cluster form that the plain call on the same fixture gives.
  return {
      {"cluster", Byte(0x00) + Must(fixture.MarshalBinary(), "snapshot")},
      {"cluster-empty",
       Byte(0x02) + Must(rivezara::meta::Data().MarshalBinary(), "empty snapshot")},
      {"catalogue", Byte(0x01) + Must(fixture.services::meta::Data::MarshalBinary(), "catalogue")},
  };
}

// The snapshot fixture under option picks of the import (see meta_import.cc).
Seeds MetaImport() {
  // Encoded once: the seeds below differ only in their first byte.
  const std::string snapshot =
      Must(rivezara::meta::testing::SnapshotFixture().MarshalBinary(), "snapshot");
  return {
      {"full", Byte(0xC0) + snapshot},
      {"database", Byte(0x01) + snapshot},
      {"policy-renamed", Byte(0x35) + snapshot},
      {"shard", Byte(0x08) + snapshot},
  };
}

// A record of each command log as the generated code writes it, and the JSON forms of a
// kind.
Seeds MetaCommands() {
  ::meta::Command base;
  // The type and the extension must name the same command, since the payload travels in an
  // extension field of its own. The leading :: reaches the generated package, as a bare meta could
  // also mean rivezara::meta.
  base.set_type(::meta::Command_Type_DeleteDataNodeCommand);
  base.MutableExtension(::meta::DeleteDataNodeCommand::command)->set_id(7);
  ::zorevovedi::Command cluster;
  cluster.set_type(::zorevovedi::Command_Type_DropDatabaseCommand);
  cluster.set_version(1);
  cluster.MutableExtension(::zorevovedi::DropDatabaseCommand::command)->set_name("db");
  return {
      {"base-delete-data-node", Byte(0x00) + Must(services::meta::SerializeMessage(base), "base")},
      {"cluster-drop-database",
       Byte(0x01) + Must(services::meta::SerializeMessage(cluster), "cluster")},
      // A kind outside the table carrying field 120, which no kind uses.
      {"base-unknown-field", Byte(0x00) + std::string("\x08\x63\xc2\x07\x02\x08\x05", 7)},
      {"json-name", Byte(0x01) + "\"DropDatabaseCommand\""},
      {"json-number", Byte(0x00) + "17"},
  };
}

// A record decoded from sample JSON and written again by our encoder.
template <class T>
Seed Answer(std::string name, std::string_view sample) {
  // The sample only fills the record; the seed holds what our encoder makes of it, so the sample's
  // line breaks and spacing do not reach the corpus. A sample that does not decode ends the run.
  T record;
  MustOK(json::Unmarshal(sample, record), "sample answer " + name);
  // The first byte is the place of T in the ControlAnswers list, so T has to be listed there, and
  // reordering the list means writing the corpus again.
  return {std::move(name),
          Byte(fuzz::ControlAnswers::index<T>()) + Must(json::Marshal(record), name)};
}

Seeds ControlAnswers() {
  namespace c = rivezara::meta::control;
  // Each sample must have the shape of its type: a vector takes a JSON array at the top, a record
  // or the map an object.
  return {
      Answer<c::Cluster>("cluster",
                         R"({"data":[{"id":4,"version":"1.0","tcpAddr":"d:8088","httpAddr":"d:8086",
              "httpScheme":"http","status":"joined"}],
              "meta":[{"id":1,"addr":"m:8091","httpScheme":"https","tcpAddr":"m:8089",
              "version":"1.0"}]})"),
      Answer<c::MetaNodeStatus>("meta-status", R"({"nodeType":"meta","leader":"m:8089",
              "httpAddr":"m:8091","raftAddr":"m:8089","peers":["a:8089","b:8089"]})"),
      Answer<c::DataNodeStatus>("data-status", R"({"nodeType":"data","hostname":"d",
              "httpAddr":"d:8086","tcpAddr":"d:8088","tcpBind":":8088","nodeStatus":"ok",
              "metaAddrs":["m:8091"]})"),
      Answer<c::Lease>("lease",
                       R"({"name":"l","expiration":"2024-01-05T09:30:12.5+01:00","owner":3})"),
      Answer<std::vector<c::Shard>>(
          "shards", R"([{"id":"7","database":"db","retention-policy":"autogen","replica-n":2,
              "shard-group-id":"3","start-time":"2024-01-01T00:00:00Z",
              "end-time":"2024-01-08T00:00:00Z","expire-time":"0001-01-01T00:00:00Z",
              "truncated-at":"2024-01-02T00:00:00Z","owners":[{"id":"4","tcpAddr":"d:8088"}]}])"),
      Answer<std::vector<c::CopyShardStatus>>(
          "copies", R"([{"Source":"a:8088","Dest":"b:8088","Database":"db","Policy":"rp",
              "ShardID":7,"TotalSize":100,"CurrentSize":50,"StartedAt":"2024-01-05T09:30:12Z"}])"),
      Answer<c::ShardStatus>("shard-status",
                             R"({"ID":7,"last-modified":"2024-01-05T09:30:12Z","size":4096})"),
      Answer<std::vector<c::EntropyShardStatus>>(
          "entropy", R"([{"id":"7","database":"db","retention_policy":"rp",
              "start_time":"1700000000000000000","end_time":"-1","expires":"0","status":"diff"}])"),
      Answer<std::vector<c::User>>(
          "users", R"([{"name":"alice","hash":"h","permissions":{"":["ViewAdmin","9"],
              "db":["ReadData"]}}])"),
      Answer<c::ACL>("acl", R"({"restrictions":[{"id":1,"permissions":["ReadData"],
              "database":{"match":"exact","value":"db"},"measurement":{"match":"prefix",
              "value":"cpu"},"tags":[{"key":"host","match":"exact","value":"a"}]}],
              "grants":[{"id":2,"permissions":["WriteData"],"database":{"match":"exact",
              "value":"db"},"users":[{"name":"bob"}],"roles":[{"name":"ops"}]}]})"),
      Answer<c::RestoreMetaOptions>("restore-meta", R"({"data":"AAECAw==","force":true,
              "database":"db","shard-id":7,"new-replication-factor":2})"),
      Answer<std::map<std::string, std::string>>("ldap-warm", R"({"status":"done"})"),
  };
}

// A message of the generated type `code` with seeded random content, in our encoding; none
// when the content leaves a required field out.
std::optional<std::string> RandomMessage(uint8_t code, uint64_t seed) {
  // The result is used without a check, so code must be one that the registry has a message for.
  std::unique_ptr<google::protobuf::Message> m = rpc::internal::NewMessage(code);
  // The standard fixes the output of this engine for a given seed, which keeps the content
  // repeatable from run to run.
  std::mt19937_64 rng(seed);
  storage::reads::datatypes::protowire::testing::FillRandom(m.get(), rng);
  auto bytes = rpc::internal::Marshal(*m);
  if (!bytes.ok()) return std::nullopt;
  return *bytes;
}

Seeds RpcMessages() {
  rpc::ShardStatusResponse status;
  status.Size = 4096;
  status.LastModified = time::Time::FromUnix(1'700'000'000, 5);
  rpc::CreateShardSnapshotResponse snapshot;
  snapshot.Path = "/var/lib/data/snap/7";
  snapshot.Size = 1 << 20;
  rpc::DownloadShardSnapshotRequest download;
  download.ShardID = 7;
  // Asks for the very path the snapshot reply gave, so the reply has to be filled in first.
  download.Path = snapshot.Path;
  rpc::RestoreShardRequest restore;
  restore.Database = "db";
  restore.Policy = "autogen";
  restore.ShardID = 7;
  restore.Size = 123;
  rpc::RestoreShardResponse failed;
  failed.Err = errors::Error::New("shard not found");
  rpc::ShardStatusRequest ask;
  ask.ShardID = 7;
  rpc::CreateShardSnapshotRequest create;
  create.ShardID = 7;

  // One stream with all seven records that the target's RecordFor knows, so this single seed takes
  // every frame through both the generated message and the record.
  std::string backup;
  // The list holds pointers to the records above, which outlive the loop. Each request stands
  // before its reply.
  for (auto [code, record] : std::initializer_list<std::pair<uint8_t, const tlv::Marshaler*>>{
           {rpc::ShardStatusRequestMessage, &ask},
           {rpc::ShardStatusResponseMessage, &status},
           {rpc::CreateShardSnapshotRequestMessage, &create},
           {rpc::CreateShardSnapshotResponseMessage, &snapshot},
           {rpc::DownloadShardSnapshotRequestMessage, &download},
           {rpc::RestoreShardRequestMessage, &restore},
           {rpc::RestoreShardResponseMessage, &failed}}) {
    backup += Frame(code, Must(record->MarshalBinary(), "rpc record"));
  }
  Seeds seeds = {{"backup-and-restore", backup}};
  // These codes have no entry in RecordFor, so their frames exercise the generated messages alone.
  for (uint8_t code : {rpc::WriteShardRequestMessage, rpc::CopyShardStatusResponseMessage,
                       rpc::JoinClusterRequestMessage, rpc::ListShardsResponseMessage}) {
    // Takes the first seed from 1 to 49 whose message encodes in at most 1,024 bytes, then leaves
    // the loop. A code for which none does gets no seed, and the run goes on.
    for (uint64_t seed = 1; seed < 50; ++seed) {
      std::optional<std::string> message = RandomMessage(code, seed);
      if (!message || message->size() > 1024) continue;
      std::string bytes = Frame(code, *message);
      seeds.push_back({"random-" + std::to_string(code), std::move(bytes)});
      break;
    }
  }
  return seeds;
}

// Random messages of each listed type, decoded from the runtime's encoding and written again
// by our codec: the largest few below 1 KiB of the first forty seeds.
template <class... M>
Seeds ProtowireMessages(fuzz::Types<M...> types, size_t per_type) {
  namespace testing = storage::reads::datatypes::protowire::testing;
  Seeds seeds;
  // The argument is a null pointer that is never followed: it only tells the lambda its type, and
  // the fold below calls it once for each listed type.
  auto add = [&]<class T>(T*) {
    const std::string full_name(T::kFullName);
    // The pool knows only message types whose generated code is linked into this program, so a
    // type in the list without it stops the run.
    const auto* desc =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
    if (desc == nullptr) Fail("no generated type " + full_name);
    Seeds made;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
      std::unique_ptr<google::protobuf::Message> m(
          google::protobuf::MessageFactory::generated_factory()->GetPrototype(desc)->New());
      std::mt19937_64 rng(seed);
      testing::FillRandom(m.get(), rng);
      T ours;
      // Our codec must accept what the protobuf runtime writes, or the run ends. A message that
      // our encoder refuses, or that comes out too large, is merely skipped.
      MustOK(ours.Unmarshal(testing::Deterministic(*m)), "random " + full_name);
      auto bytes = ours.Marshal();
      if (!bytes.ok() || bytes->size() > 1024) continue;
      // The file is named after the last part of the type: a.b.Point with seed 7 gives Point-7. A
      // name without a point is kept whole, as npos + 1 wraps to 0. Listed types therefore need
      // different last parts.
      made.push_back({full_name.substr(full_name.rfind('.') + 1) + "-" + std::to_string(seed),
                      Byte(decltype(types)::template index<T>()) + *bytes});
    }
    // Largest first, so that the cut below keeps the messages with the most content.
    std::sort(made.begin(), made.end(),
              [](const Seed& a, const Seed& b) { return a.bytes.size() > b.bytes.size(); });
    // The smaller of the two counts, so this only ever shortens: 12 made with per_type 3 leaves 3,
    // and 2 made stays 2.
    made.resize(std::min(made.size(), per_type));
    seeds.insert(seeds.end(), made.begin(), made.end());
  };
  (add(static_cast<M*>(nullptr)), ...);
  return seeds;
}

std::string ManifestText(const cmd::zerovor::backup_util::Manifest& m) {
  return Must(json::MarshalIndent(m, "  "), "manifest");
}

Seeds BackupManifest() {
  namespace bu = cmd::zerovor::backup_util;
  bu::Manifest older;
  older.Meta = {"20240105T093000Z.meta", 120};
  older.Files = {{"db", "autogen", 3, "20240105T093000Z.s3.tar.gz", 4096, 1700000000000},
                 {"db", "autogen", 4, "20240105T093000Z.s4.tar.gz", 10, 5}};
  // Lists the same two shards as the older manifest, so the two overlap when a target reads them
  // together.
  bu::Manifest newer;
  newer.Meta = {"20240105T093001Z.meta", 130};
  newer.Limited = true;
  newer.Database = "db";
  newer.Policy = "autogen";
  newer.ShardID = 3;
  newer.Files = {{"db", "autogen", 3, "20240105T093001Z.s3.tar.gz", 8192, 1700000000001},
                 {"db", "autogen", 4, "../20240105T093001Z.s4.tar.gz", 1, 99}};
  // Built by count, as a "\0" literal would append nothing and the manifests would run together.
  const std::string sep(1, '\0');
  // Two separators in a row leave an empty section between the manifests of the second seed.
  return {
      {"two-runs", Byte(0xff) + ManifestText(older) + sep + ManifestText(newer)},
      {"missing-files-and-directory",
       Byte(0x05) + ManifestText(newer) + sep + sep + ManifestText(older)},
      {"no-files", Byte(0x00) + ManifestText(bu::Manifest())},
  };
}

// The string is the directory name under DIR. The makers run only when main calls them; the two
// protowire entries need a lambda to pass their type list and the number kept per type.
const std::vector<std::pair<std::string, std::function<Seeds()>>> kTargets = {
    {"tlv", Tlv},
    {"mux_session", MuxSession},
    {"gzip", Gzip},
    {"roaring_portable", RoaringPortable},
    {"roaring_msgpack", RoaringMsgpack},
    {"meta_config", MetaConfig},
    {"meta_snapshot", MetaSnapshot},
    {"meta_import", MetaImport},
    {"meta_commands", MetaCommands},
    {"control_answers", ControlAnswers},
    {"rpc_messages", RpcMessages},
    {"storage_reads", [] { return ProtowireMessages(fuzz::StorageMessages(), 1); }},
    {"tracing_wire", [] { return ProtowireMessages(fuzz::TraceMessages(), 3); }},
    {"backup_manifest", BackupManifest},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: rz_fuzz_seeds DIR");
  for (const auto& [target, make] : kTargets) {
    const fs::path dir = fs::path(argv[1]) / target;
    // Clears out seeds that are no longer made, along with anything else placed in the directory
    // by hand. Directories of targets outside kTargets are left alone.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const Seed& s : make()) {
      // Checked before the file is written, so no oversized seed reaches the corpus; the ones
      // before it remain.
      if (s.bytes.size() > kMaxSeed) Fail("seed too large: " + target + "/" + s.name);
      // Binary mode keeps the platform from translating newline bytes inside a seed.
      std::ofstream(dir / s.name, std::ios::binary) << s.bytes;
    }
  }
  return 0;
}
