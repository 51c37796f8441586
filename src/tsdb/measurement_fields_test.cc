#include "tsdb/measurement_fields.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/hash/test_colliding_keys.h"
#include "rivezara/errors.h"
#include "tsdb/errors.h"

namespace rivezara::tsdb {
namespace {

TEST(MeasurementFields, IdsTypesAndConflicts) {
  MeasurementFields mf;
  EXPECT_EQ(mf.FieldN(), 0);
  EXPECT_FALSE(mf.HasField("value"));
  ASSERT_FALSE(mf.CreateFieldIfNotExists("value", DataType::Float));
  ASSERT_FALSE(mf.CreateFieldIfNotExists("count", DataType::Integer));
  EXPECT_EQ(mf.Field("value")->ID, 1);
  EXPECT_EQ(mf.FieldBytes("count")->ID, 2);

  // The same type again changes nothing; another type is refused and changes nothing.
  const Field* value = mf.Field("value");
  EXPECT_FALSE(mf.CreateFieldIfNotExists("value", DataType::Float));
  const Error conflict = mf.CreateFieldIfNotExists("value", DataType::String);
  EXPECT_TRUE(conflict.Is(ErrFieldTypeConflict));
  EXPECT_FALSE(conflict.Is(rivezara::ErrFieldTypeConflict));
  EXPECT_EQ(conflict.Text(), "field type conflict");
  EXPECT_EQ(mf.Field("value"), value);
  EXPECT_EQ(value->ID, 1);
  EXPECT_EQ(value->Type, DataType::Float);
  EXPECT_EQ(mf.FieldN(), 2);
  EXPECT_EQ(mf.Field("missing"), nullptr);

  EXPECT_FALSE(HasField(nullptr, "value"));
  EXPECT_TRUE(HasField(&mf, "value"));
}

TEST(MeasurementFields, FieldJSON) {
  auto text = json::Marshal(Field{1, "value", DataType::Float});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"id":1,"name":"value","type":1})");
  EXPECT_EQ(*json::Marshal(Field()), "{}");
  Field back;
  ASSERT_FALSE(json::Unmarshal(R"({"id":2,"name":"n","type":3})", back));
  EXPECT_EQ(back.ID, 2);
  EXPECT_EQ(back.Name, "n");
  EXPECT_EQ(back.Type, DataType::String);
}

TEST(MeasurementFields, RootPackageErrorIsItsOwnValue) {
  EXPECT_EQ(rivezara::ErrFieldTypeConflict.Text(), ErrFieldTypeConflict.Text());
  EXPECT_FALSE(rivezara::ErrFieldTypeConflict == ErrFieldTypeConflict);
}

TEST(MeasurementFields, KeysSetWalkAndBytes) {
  MeasurementFields mf;
  for (const char* name : {"b", "a", "B"})
    ASSERT_FALSE(mf.CreateFieldIfNotExists(name, DataType::Float));
  EXPECT_EQ(mf.FieldKeys(), (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(mf.FieldSet(),
            (std::map<std::string, DataType>{
                {"B", DataType::Float}, {"a", DataType::Float}, {"b", DataType::Float}}));
  std::vector<std::string> walked;
  mf.ForEachField([&](std::string_view name, DataType) {
    walked.emplace_back(name);
    return walked.size() < 2;
  });
  EXPECT_EQ(walked, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(mf.bytes(), 32 + 3 * (56 + 2));
  EXPECT_EQ(MeasurementFields().bytes(), 32);
}

// Ids keep the low 8 bits of the count: the 256th field gets 0, the 257th 1. Every field stays
// reachable through the table's growth.
TEST(MeasurementFields, IdsWrapPastTheByte) {
  MeasurementFields mf;
  for (int i = 0; i < 600; ++i) {
    ASSERT_FALSE(mf.CreateFieldIfNotExists("f" + std::to_string(i), DataType::Integer));
  }
  EXPECT_EQ(mf.Field("f0")->ID, 1);
  EXPECT_EQ(mf.Field("f254")->ID, 255);
  EXPECT_EQ(mf.Field("f255")->ID, 0);
  EXPECT_EQ(mf.Field("f256")->ID, 1);
  EXPECT_EQ(mf.FieldN(), 600);
  for (int i = 0; i < 600; ++i) {
    const Field* f = mf.Field("f" + std::to_string(i));
    ASSERT_NE(f, nullptr) << i;
    EXPECT_EQ(f->ID, static_cast<uint8_t>(i + 1));
  }
}

// Names made to share one hash cost what plain names of their length cost: the names are the
// writers'. Abseil's hash of them kept std::hash's collisions, and had collisions of its own
// that no seed changed.
TEST(MeasurementFields, CollidingNamesCostWhatPlainNamesCost) {
  const std::string head(16, 'f');
  const std::vector<std::string> plain = hash::Prefixed(head, hash::PlainKeys(10000));
  for (const hash::MadeKeys& made : hash::KeysOfOneHash(10000, head)) {
    SCOPED_TRACE(made.of);
    const hash::Costs c =
        hash::CostsOf(plain, made.keys, [](const std::vector<std::string>& names) {
          MeasurementFields mf;
          for (const std::string& n : names) {
            ASSERT_FALSE(mf.CreateFieldIfNotExists(n, DataType::Integer));
          }
          EXPECT_EQ(mf.FieldN(), static_cast<int>(names.size()));
        });
    EXPECT_LT(c.colliding, 4 * c.plain) << c;
  }
}

// Readers run while writers add fields: every field a reader finds is whole, counts only
// grow, and two writers of one name agree on one field.
TEST(MeasurementFields, ReadersDoNotWaitForWriters) {
  MeasurementFields mf;
  constexpr int kFields = 2000;
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      int last = 0;
      while (!done.load()) {
        const int n = mf.FieldN();
        EXPECT_GE(n, last);
        last = n;
        int seen = 0;
        mf.ForEachField([&](std::string_view name, DataType type) {
          EXPECT_EQ(type, DataType::Float);
          EXPECT_EQ(name[0], 'f');
          return ++seen < 50;
        });
        if (const Field* f = mf.Field("f" + std::to_string(n / 2))) {
          EXPECT_EQ(f->Name, "f" + std::to_string(n / 2));
        }
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < kFields; ++i) {
        EXPECT_FALSE(mf.CreateFieldIfNotExists("f" + std::to_string(i), DataType::Float));
      }
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(mf.FieldN(), kFields);
  for (int i = 0; i < kFields; ++i) {
    EXPECT_EQ(mf.Field("f" + std::to_string(i))->ID, static_cast<uint8_t>(i + 1));
  }
}

// Spins until `done`, yielding now and then for a thread that waits for this core.
template <class F>
void spinUntil(F done) {
  for (int i = 1; !done(); ++i) {
    if (i % 256 == 0) std::this_thread::yield();
  }
}

// A field that a lookup finds is already in the count: a reader waits for each new field
// and reads the count the moment its lookup finds it, while the writer waits for the reader
// before adding the next one.
TEST(MeasurementFields, FoundFieldsAreCounted) {
  constexpr int kFields = 20000;
  std::vector<std::string> names;
  for (int i = 0; i < kFields; ++i) names.push_back("f" + std::to_string(i));
  MeasurementFields mf;
  std::atomic<int> checked = 0, uncounted = 0;
  std::thread reader([&] {
    for (int i = 0; i < kFields; ++i) {
      spinUntil([&] { return mf.Field(names[i]) != nullptr; });
      if (mf.FieldN() <= i) ++uncounted;
      checked = i + 1;
    }
  });
  for (int i = 0; i < kFields; ++i) {
    ASSERT_FALSE(mf.CreateFieldIfNotExists(names[i], DataType::Float));
    spinUntil([&] { return checked > i; });
  }
  reader.join();
  EXPECT_EQ(uncounted, 0) << "fields found before FieldN counted them";
  EXPECT_EQ(mf.FieldN(), kFields);
  EXPECT_EQ(mf.FieldKeys().size(), static_cast<size_t>(kFields));
}

}  // namespace
}  // namespace rivezara::tsdb
