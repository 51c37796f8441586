// Test helper: checks the JSON form of messages against exact texts, for the tests of
// either metadata schema.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "services/meta/message_json.h"

namespace rivezara::services::meta::testing {

// A message given as protocol-buffer text (required fields may be left out), its JSON
// form, and whether the form reads back to the same message (not when the message holds
// what the form drops, or misses a required field).
struct JSONCase {
  const google::protobuf::Message& type;
  const char* text;
  const char* json;
  bool reads_back;
};

inline void CheckJSONForms(std::span<const JSONCase> cases) {
  for (const JSONCase& c : cases) {
    std::unique_ptr<google::protobuf::Message> m(c.type.New());
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    ASSERT_TRUE(parser.ParseFromString(c.text, m.get())) << c.text;
    EXPECT_EQ(MarshalMessageJSON(*m), c.json) << c.text;
    if (!c.reads_back) continue;
    std::unique_ptr<google::protobuf::Message> back(c.type.New());
    ASSERT_FALSE(UnmarshalMessageJSON(c.json, back.get())) << c.json;
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*m, *back)) << c.json;
  }
}

// A JSON text read into a message of `type` fails with `err`.
struct JSONError {
  const google::protobuf::Message& type;
  const char* json;
  const char* err;
};

inline void CheckJSONErrors(std::span<const JSONError> cases) {
  for (const JSONError& c : cases) {
    std::unique_ptr<google::protobuf::Message> m(c.type.New());
    EXPECT_EQ(UnmarshalMessageJSON(c.json, m.get()).Text(), c.err) << c.json;
  }
}

// Every field of every message of `file` is of a type that has a JSON form (another would
// abort the codec), and every empty message writes {}.
inline void CheckEveryFieldHasAForm(const google::protobuf::FileDescriptor* file) {
  namespace pb = google::protobuf;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const pb::Descriptor* d = file->message_type(i);
    for (int k = 0; k < d->field_count(); ++k) {
      const pb::FieldDescriptor* f = d->field(k);
      EXPECT_NE(f->cpp_type(), pb::FieldDescriptor::CPPTYPE_DOUBLE) << f->full_name();
      EXPECT_NE(f->cpp_type(), pb::FieldDescriptor::CPPTYPE_FLOAT) << f->full_name();
      EXPECT_NE(f->cpp_type(), pb::FieldDescriptor::CPPTYPE_ENUM) << f->full_name();
      EXPECT_FALSE(f->is_map()) << f->full_name();
    }
    EXPECT_EQ(MarshalMessageJSON(*pb::MessageFactory::generated_factory()->GetPrototype(d)), "{}");
  }
}

}  // namespace rivezara::services::meta::testing
