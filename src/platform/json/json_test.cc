#include "platform/json/json.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/hash/test_colliding_keys.h"
#include "platform/time/test_cpu_time.h"

namespace rivezara::json {
namespace {

// Records shaped like the backup manifest.
struct MetaEntry {
  std::string file_name;
  int64_t size = 0;
  template <class B>
  void Bind(B& b) {
    b.Field("fileName", file_name);
    b.Field("size", size);
  }
};

struct Entry {
  std::string database, policy;
  uint64_t shard_id = 0;
  std::string file_name;
  int64_t size = 0, last_modified = 0;
  template <class B>
  void Bind(B& b) {
    b.Field("database", database);
    b.Field("policy", policy);
    b.Field("shardID", shard_id);
    b.Field("fileName", file_name);
    b.Field("size", size);
    b.Field("lastModified", last_modified);
  }
};

struct Manifest {
  MetaEntry meta;
  bool limited = false;
  std::vector<Entry> files;
  std::string database, policy;
  uint64_t shard_id = 0;
  template <class B>
  void Bind(B& b) {
    b.Field("meta", meta);
    b.Field("limited", limited);
    b.Field("files", files);
    b.Field("database", database, kOmitEmpty);
    b.Field("policy", policy, kOmitEmpty);
    b.Field("shard_id", shard_id, kOmitEmpty);
  }
};

// A record of the control interface's kinds of fields.
enum class State : int { kIdle = 0, kBusy = 2 };

struct Base {
  std::string name;
  template <class B>
  void Bind(B& b) {
    b.Field("name", name);
  }
};

struct Status : Base {
  uint64_t id = 0;
  int64_t delta = 0;
  double ratio = 0;
  int small = 0;
  State state = State::kIdle;
  time::Time at;
  Bytes data;
  std::vector<std::string> tags;
  std::map<std::string, int64_t> counts;
  std::optional<std::string> note;
  template <class B>
  void Bind(B& b) {
    Base::Bind(b);  // embedded: its keys sit beside ours
    b.Field("id", id, kString);
    b.Field("delta", delta, kString | kOmitEmpty);
    b.Field("ratio", ratio);
    b.Field("small", small, kOmitEmpty);
    b.Field("state", state);
    b.Field("at", at);
    b.Field("data", data, kOmitEmpty);
    b.Field("tags", tags);
    b.Field("counts", counts, kOmitEmpty);
    b.Field("note", note, kOmitEmpty);
  }
};

template <class T>
T MustDecode(std::string_view body, T v = T()) {
  Error err = DecodeFirst(body, v);
  EXPECT_FALSE(err) << body << ": " << err.Text();
  return v;
}

// `n` members of keys that no record has, each followed by a comma.
std::string Filler(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return out;
}

TEST(JsonDecodeTest, KeysMatchExactlyThenWithoutCase) {
  struct Case {
    std::string_view body, want;
  };
  const Case cases[] = {
      {R"({"name":"a"})", "a"},
      {R"({"NAME":"b"})", "b"},
      {R"({"Name":"x","name":"y"})", "y"},  // an exact key wins wherever it stands
      {R"({"name":"y","Name":"x"})", "y"},
      {R"({"NAME":"1","Name":"2"})", "1"},  // else the first that matches
      {R"({"name":"a","name":"b"})", "b"},  // a repeated key: the last value
      // A repeated key keeps the place where it first stood.
      {R"({"NAME":"1","Name":"2","NAME":"3"})", "3"},
      {R"({"other":"z","nested":{"name":"q"}})", "keep"},
      {R"({"name":null})", "keep"},
      {R"({})", "keep"},
      {R"(null)", "keep"},
  };
  // The same in objects of many members, which are read another way.
  for (int filler : {0, 7, 8, 9, 100}) {
    for (const Case& c : cases) {
      std::string body(c.body);
      if (body.size() > 2 && body[0] == '{') body.insert(1, Filler(filler));
      Status s;
      s.name = "keep";
      EXPECT_EQ(MustDecode(body, s).name, c.want) << body;
    }
  }
  // A map gets each repeated key once, with its last value.
  std::map<std::string, int64_t> counts;
  ASSERT_FALSE(Unmarshal("{" + Filler(20) + R"("k3":-3,"k0":-1})", counts));
  EXPECT_EQ(counts.size(), 20u);
  EXPECT_EQ(counts["k0"], -1);
  EXPECT_EQ(counts["k3"], -3);
  EXPECT_EQ(counts["k19"], 19);
}

TEST(JsonDecodeTest, NumbersWrittenAsStrings) {
  struct Case {
    std::string_view body;
    std::string_view error;  // empty: decodes
    uint64_t id = 0;
    int64_t delta = 0;
  };
  const Case cases[] = {
      {R"({"id":"42","delta":"-5"})", "", 42, -5},
      {R"({"id":"18446744073709551615"})", "", 18446744073709551615u, 0},
      {R"({"id":"0"})", "", 0, 0},
      {R"({"id":42})",
       R"(json: field "id" needs a whole number written as a JSON string, got number)"},
      {R"({"id":"4x"})",
       R"(json: field "id" needs a whole number written as a JSON string, got "4x")"},
      {R"({"id":" 1"})",
       R"(json: field "id" needs a whole number written as a JSON string, got " 1")"},
      {R"({"id":"+1"})",
       R"(json: field "id" needs a whole number written as a JSON string, got "+1")"},
      {R"({"id":"1.0"})",
       R"(json: field "id" needs a whole number written as a JSON string, got "1.0")"},
      {R"({"id":"01"})",
       R"(json: field "id" needs a whole number written as a JSON string, got "01")"},
      {R"({"id":""})", R"(json: field "id" needs a whole number written as a JSON string, got "")"},
      {R"({"id":true})",
       R"(json: field "id" needs a whole number written as a JSON string, got bool)"},
      {R"({"id":"-1"})", R"(json: cannot unmarshal number -1 into field "id" of type uint64)"},
      {R"({"id":"18446744073709551616"})",
       R"(json: cannot unmarshal number 18446744073709551616 into field "id" of type uint64)"},
      {R"({"delta":"9223372036854775808"})",
       R"(json: cannot unmarshal number 9223372036854775808 into field "delta" of type int64)"},
      {R"({"id":null})", "", 0, 0},
  };
  for (const Case& c : cases) {
    Status s;
    Error err = DecodeFirst(c.body, s);
    if (c.error.empty()) {
      ASSERT_FALSE(err) << c.body << ": " << err.Text();
      EXPECT_EQ(s.id, c.id);
      EXPECT_EQ(s.delta, c.delta);
    } else {
      EXPECT_EQ(err.Text(), c.error) << c.body;
    }
  }
}

TEST(JsonDecodeTest, WrongKindsAndNumbersThatDoNotFit) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"meta":{"size":"1"}})",
       R"(json: cannot unmarshal string into field "size" of type int64)"},
      {R"({"meta":{"size":1.5}})",
       R"(json: cannot unmarshal number 1.5 into field "size" of type int64)"},
      {R"({"meta":{"size":1e3}})",
       R"(json: cannot unmarshal number 1000.0 into field "size" of type int64)"},
      {R"({"meta":{"size":9223372036854775808}})",
       R"(json: cannot unmarshal number 9223372036854775808 into field "size" of type int64)"},
      {R"({"limited":1})", R"(json: cannot unmarshal number 1 into field "limited" of type bool)"},
      {R"({"files":{}})", R"(json: cannot unmarshal object into field "files" of type list)"},
      {R"({"files":[{"shardID":-1}]})",
       R"(json: cannot unmarshal number -1 into field "shardID" of type uint64)"},
      {R"({"meta":[]})", R"(json: cannot unmarshal array into field "meta" of type record)"},
      {R"({"meta":{"fileName":7}})",
       R"(json: cannot unmarshal number 7 into field "fileName" of type string)"},
      {R"([1])", R"(json: cannot unmarshal array into value of type record)"},
  };
  for (const auto& [body, want] : cases) {
    Manifest m;
    EXPECT_EQ(DecodeFirst(body, m).Text(), want) << body;
  }
  const std::pair<std::string_view, std::string_view> status_cases[] = {
      {R"({"small":2147483648})",
       R"(json: cannot unmarshal number 2147483648 into field "small" of type int)"},
      {R"({"tags":"a"})", R"(json: cannot unmarshal string into field "tags" of type list)"},
      {R"({"counts":{"a":"1"}})",
       R"(json: cannot unmarshal string into field "counts" of type int64)"},
      {R"({"ratio":"1"})", R"(json: cannot unmarshal string into field "ratio" of type float64)"},
      {R"({"at":"yesterday"})",
       R"(json: field "at": parsing time "yesterday" as "2006-01-02T15:04:05Z07:00": cannot parse "yesterday" as "2006")"},
      {R"({"at":0})", R"(json: cannot unmarshal number 0 into field "at" of type time)"},
      {R"({"data":"!!"})", R"(json: field "data": illegal base64 data at input byte 0)"},
  };
  for (const auto& [body, want] : status_cases) {
    Status s;
    EXPECT_EQ(DecodeFirst(body, s).Text(), want) << body;
  }
  // The rest of the record is still decoded; the first failure is the result.
  Manifest m;
  Error err = DecodeFirst(R"({"limited":"yes","meta":{"size":"x","fileName":"f"}})", m);
  EXPECT_EQ(err.Text(), R"(json: cannot unmarshal string into field "size" of type int64)");
  EXPECT_EQ(m.meta.file_name, "f");
}

TEST(JsonDecodeTest, OnlyTheFirstValueIsRead) {
  EXPECT_EQ(MustDecode<Status>(R"({"name":"a"} trailing garbage)").name, "a");
  EXPECT_EQ(MustDecode<Status>(R"({"name":"a"}{"name":"b"})").name, "a");
  EXPECT_EQ(MustDecode<Status>(" \n{\"name\":\"a\"}\n").name, "a");

  Status s;
  EXPECT_FALSE(Unmarshal(" {\"name\":\"a\"}\n", s));
  Error err = Unmarshal(R"({"name":"b"} x)", s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("json: ", 0), 0u) << err.Text();
  EXPECT_EQ(s.name, "a");  // nothing decoded from a body that does not parse

  for (std::string_view body : {"", "  ", R"({"name":)", R"({"name":"a")", "[1,"}) {
    EXPECT_EQ(DecodeFirst(body, s).Text(), "unexpected end of JSON input") << body;
  }
  err = DecodeFirst(R"({"name" "a"})", s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("json: syntax error", 0), 0u) << err.Text();
}

// Anything after the value but blanks is an error to Unmarshal, a NUL byte as much as text;
// DecodeFirst reads the first value of a stream and leaves the rest. A NUL byte where a
// value or more of it is due is an error to both.
TEST(JsonDecodeTest, BytesAfterTheValue) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view body;
    std::string_view whole, first;  // errors of Unmarshal and DecodeFirst; empty: decodes
  } cases[] = {
      {"{\"name\":\"a\"} \t\r\n"sv, "", ""},
      {"{\"name\":\"a\"}\0"sv, "json: unexpected NUL byte (at column 13)", ""},
      {"{\"name\":\"a\"}\0{\"name\":\"b\"}"sv, "json: unexpected NUL byte (at column 13)", ""},
      {"{\"name\":\"a\"}\n \0 x"sv, "json: unexpected NUL byte (at column 2)", ""},
      {"{\"name\":\"a\"}x"sv,
       "json: syntax error while parsing value - invalid literal; last read: '\"a\"}x'; expected "
       "end of input (at column 13)",
       ""},
      {"\0{\"name\":\"a\"}"sv, "json: unexpected NUL byte (at column 1)",
       "json: unexpected NUL byte (at column 1)"},
      {"{\"name\":\0\"a\"}"sv, "json: unexpected NUL byte (at column 9)",
       "json: unexpected NUL byte (at column 9)"},
      {"{\"name\":\"a\0\"}"sv,
       "json: syntax error while parsing value - invalid string: control character U+0000 (NUL) "
       "must be escaped to \\u0000; last read: '\"a<U+0000>' (at column 11)",
       "json: syntax error while parsing value - invalid string: control character U+0000 (NUL) "
       "must be escaped to \\u0000; last read: '\"a<U+0000>' (at column 11)"},
  };
  for (const auto& c : cases) {
    Status whole, first;
    EXPECT_EQ(Unmarshal(c.body, whole).Text(), c.whole) << c.body;
    EXPECT_EQ(DecodeFirst(c.body, first).Text(), c.first) << c.body;
    EXPECT_EQ(whole.name, c.whole.empty() ? "a" : "") << c.body;
    EXPECT_EQ(first.name, c.first.empty() ? "a" : "") << c.body;
  }
}

// `levels` arrays, or objects, inside one another, as the value of "y" in an object that has
// more members after it: kMaxDepth levels in all is the deepest document read.
std::string Nested(int levels, bool objects) {
  std::string deep;
  for (int i = 1; i < levels; ++i) deep += objects ? R"({"a":)" : "[";
  deep += "0";
  for (int i = 1; i < levels; ++i) deep += objects ? '}' : ']';
  return R"({"y":)" + deep + R"(,"z":0,"w":0,"name":"n"})";
}

TEST(JsonDecodeTest, NestingDeeperThanTheLimitIsAnError) {
  const std::string too_deep = "json: nesting deeper than " + std::to_string(kMaxDepth) + " levels";
  const struct {
    int levels;
    bool objects;
    std::string_view error;  // empty: decodes
  } cases[] = {
      {kMaxDepth, false, ""},
      {kMaxDepth, true, ""},
      {kMaxDepth + 1, false, too_deep},
      {kMaxDepth + 1, true, too_deep},
      // The depth that overflowed the stack when the object holding it grew.
      {100'000, false, too_deep},
  };
  for (const auto& c : cases) {
    const std::string body = Nested(c.levels, c.objects);
    Status whole, first;
    EXPECT_EQ(Unmarshal(body, whole).Text(), c.error) << c.levels << (c.objects ? " objects" : "");
    EXPECT_EQ(DecodeFirst(body, first).Text(), c.error) << c.levels;
    EXPECT_EQ(whole.name, c.error.empty() ? "n" : "");
  }
  // Unbalanced brackets fail at the limit too, before the end of the input.
  Status s;
  EXPECT_EQ(DecodeFirst(std::string(1'000'000, '['), s).Text(), too_deep);
}

// Runs `f` on a thread with `stack` bytes of stack.
void OnStackOf(size_t stack, std::function<void()> f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// The deepest document is read, decoded and freed without recursion over its levels: a
// thread's small stack holds it.
TEST(JsonDecodeTest, DeepestDocumentOnASmallStack) {
  Error err[2];
  Status s[2];
  OnStackOf(256 << 10, [&] {
    err[0] = Unmarshal(Nested(kMaxDepth, false), s[0]);
    err[1] = Unmarshal(Nested(kMaxDepth, true), s[1]);
  });
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(err[i]) << err[i].Text();
    EXPECT_EQ(s[i].name, "n");
  }
}

// The fastest of a few decodes of an object of `keys` members that the record does not
// have, in nanoseconds of this thread's CPU time, which a busy machine does not inflate.
int64_t DecodeNanos(int keys) {
  const std::string body = "{" + Filler(keys) + R"("name":"n"})";
  const auto best = time::FastestRun(3, [&] {
    Status s;
    EXPECT_FALSE(Unmarshal(body, s));
    EXPECT_EQ(s.name, "n");
  });
  return std::max<int64_t>(best.count(), 1);
}

// Eight times the keys take about eight times as long; looking each new key up among the
// earlier ones took sixty-four.
TEST(JsonDecodeTest, ManyKeysCostLinearTime) {
  const int64_t small = DecodeNanos(4000);
  const int64_t large = DecodeNanos(32000);
  EXPECT_LT(large, 25 * small) << "4000 keys: " << small << " ns, 32000: " << large << " ns";
}

// Keys made to share one std::hash cost what plain keys of their length cost: a text cannot
// choose keys that collide in the object's key table. Under std::hash each such key passed
// every key before it (10,000 keys: about forty times the plain keys' time).
TEST(JsonDecodeTest, CollidingKeysCostWhatPlainKeysCost) {
  auto object = [](const std::vector<std::string>& keys) {
    std::string out = "{";
    for (const std::string& k : keys) out += "\"" + k + "\":0,";
    return out + R"("name":"n"})";
  };
  const hash::Costs c =
      hash::CostsOf(object(hash::PlainKeys(10000)), object(hash::CollidingKeys(10000)),
                    [](const std::string& body) {
                      Status s;
                      EXPECT_FALSE(Unmarshal(body, s));
                      EXPECT_EQ(s.name, "n");
                    });
  EXPECT_LT(c.colliding, 4 * c.plain) << c;
}

TEST(JsonDecodeTest, FieldKinds) {
  Status s;
  s.tags = {"old"};
  s.counts = {{"z", 9}};
  s = MustDecode(R"({"name":"n","ratio":2,"state":2,"at":"2024-01-05T09:30:12.5+02:00",
      "data":"aGVsbG8=","tags":["a","b"],"counts":{"b":2,"a":1},"note":"hi"})",
                 s);
  EXPECT_EQ(s.ratio, 2.0);
  EXPECT_EQ(s.state, State::kBusy);
  EXPECT_EQ(s.at.FormatRFC3339Nano(), "2024-01-05T09:30:12.5+02:00");
  EXPECT_EQ(std::string(s.data.begin(), s.data.end()), "hello");
  EXPECT_EQ(s.tags, (std::vector<std::string>{"a", "b"}));  // replaced, not appended
  EXPECT_EQ(s.counts, (std::map<std::string, int64_t>{{"a", 1}, {"b", 2}, {"z", 9}}));
  EXPECT_EQ(s.note, "hi");
  // Null empties lists, maps and optionals and leaves the rest.
  s = MustDecode(R"({"name":null,"at":null,"tags":null,"counts":null,"note":null,"data":null})", s);
  EXPECT_EQ(s.name, "n");
  EXPECT_FALSE(s.at.IsZero());
  EXPECT_TRUE(s.tags.empty());
  EXPECT_TRUE(s.counts.empty());
  EXPECT_FALSE(s.note.has_value());
  EXPECT_TRUE(s.data.empty());

  std::vector<std::vector<uint64_t>> nested;
  ASSERT_FALSE(DecodeFirst("[[1,2],[],[3]]", nested));
  EXPECT_EQ(nested, (std::vector<std::vector<uint64_t>>{{1, 2}, {}, {3}}));
}

TEST(JsonEncodeTest, CompactInFieldOrder) {
  Status s;
  s.name = "a \"q\" \\ \n\t\x01 \xff \xc2\xb5";
  s.id = 7;
  s.ratio = 0.1;
  EXPECT_EQ(*Marshal(s),
            R"({"name":"a \"q\" \\ \n\t\u0001 \ufffd )"
            "\xc2\xb5"
            R"(","id":"7","ratio":0.1,"state":0,"at":"0001-01-01T00:00:00Z","tags":null})");

  s.name = "";
  s.delta = -3;
  s.ratio = 1e21;
  s.small = 4;
  s.state = State::kBusy;
  s.at = *time::ParseRFC3339("2024-01-05T09:30:12.123+02:00");
  s.data = {'h', 'i'};
  s.tags = {"x", "y"};
  s.counts = {{"b", 2}, {"a", 1}, {"B", 3}};
  s.note = "";
  EXPECT_EQ(*Marshal(s), R"({"name":"","id":"7","delta":"-3","ratio":1e+21,"small":4,"state":2,)"
                         R"("at":"2024-01-05T09:30:12.123+02:00","data":"aGk=","tags":["x","y"],)"
                         R"("counts":{"B":3,"a":1,"b":2},"note":""})");

  const std::pair<double, std::string_view> floats[] = {
      {0, "0"},
      {-2.5, "-2.5"},
      {1e-7, "1e-7"},
      {123456789, "123456789"},
      {1e20, "100000000000000000000"},
  };
  for (const auto& [v, want] : floats) {
    Encoder e;
    e.Float(v);
    EXPECT_EQ(e.Take(), want);
  }
  s.ratio = 0.0 / 0.0;
  EXPECT_EQ(Marshal(s).error().Text(), "json: unsupported value: NaN");
}

TEST(JsonEncodeTest, ReadsBackWhatItWrites) {
  Status s;
  s.name = "n\xc3\xa9";
  s.id = 18446744073709551615u;
  s.delta = -9;
  s.ratio = 0.30000000000000004;
  s.at = *time::ParseRFC3339("1999-12-31T23:59:59.999999999-07:30");
  s.data = {0, 255, 10};
  s.tags = {"a"};
  s.counts = {{"k", -1}};
  s.note = "x";
  Status back;
  ASSERT_FALSE(Unmarshal(*Marshal(s), back));
  EXPECT_EQ(*Marshal(back), *Marshal(s));
  EXPECT_EQ(back.at, s.at);
}

struct OnlyOmitted {
  std::string omitted;
  template <class B>
  void Bind(B& b) {
    b.Field("omitted", omitted, kOmitEmpty);
  }
};

TEST(JsonEncodeTest, ManifestIndentedForm) {
  Manifest m;
  m.meta = {"20240105T093012Z.meta", 100};
  EXPECT_EQ(*MarshalIndent(m),
            "{\n"
            "  \"meta\": {\n"
            "    \"fileName\": \"20240105T093012Z.meta\",\n"
            "    \"size\": 100\n"
            "  },\n"
            "  \"limited\": false,\n"
            "  \"files\": null\n"
            "}");
  m.limited = true;
  m.database = "db";
  m.files = {{"db", "autogen", 1, "20240105T093012Z.s1.tar.gz", 10, -6795364578871345152},
             {"db", "autogen", 2, "20240105T093012Z.s2.tar.gz", 20, 1704447012000000000}};
  EXPECT_EQ(*MarshalIndent(m),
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
            "      \"shardID\": 1,\n"
            "      \"fileName\": \"20240105T093012Z.s1.tar.gz\",\n"
            "      \"size\": 10,\n"
            "      \"lastModified\": -6795364578871345152\n"
            "    },\n"
            "    {\n"
            "      \"database\": \"db\",\n"
            "      \"policy\": \"autogen\",\n"
            "      \"shardID\": 2,\n"
            "      \"fileName\": \"20240105T093012Z.s2.tar.gz\",\n"
            "      \"size\": 20,\n"
            "      \"lastModified\": 1704447012000000000\n"
            "    }\n"
            "  ],\n"
            "  \"database\": \"db\"\n"
            "}");
  Manifest back;
  ASSERT_FALSE(Unmarshal(*MarshalIndent(m), back));
  EXPECT_EQ(*Marshal(back), *Marshal(m));

  EXPECT_EQ(*MarshalIndent(std::vector<OnlyOmitted>{{}}), "[\n  {}\n]");
}

}  // namespace
}  // namespace rivezara::json
