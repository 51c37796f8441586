/*
 * Turns predicate trees into protobuf wire bytes and back, and gives null-tolerant read access to
 * them. Decoding walks the input record by record and writes straight into the target node,
 * recursing for child nodes with a depth count that bounds the nesting. Encoding relies on sizes
 * worked out beforehand: a parent writes a child's size as the length prefix before the child's
 * bytes, so the size and encode methods of a record must agree to the byte. The enum tables and
 * error values are namespace-scope objects built in order of definition, and the schema is
 * registered after them during static initialisation.
 */
#include "storage/reads/datatypes/predicate.h"

#include <bit>

#include "storage/reads/datatypes/schema.h"

namespace rivezara::storage::reads::datatypes {

namespace pw = protowire;
using errors::Result;

const Error ErrInvalidLengthPredicate = Error::New(std::string(pw::kInvalidLengthText));
const Error ErrIntOverflowPredicate = Error::New(std::string(pw::kIntOverflowText));

// The numbers must match the enum constants in the header; a number without an entry prints as its
// decimal digits.
const pw::EnumNames Node_Type_name = {
    {0, "LOGICAL_EXPRESSION"},
    {1, "COMPARISON_EXPRESSION"},
    {2, "PAREN_EXPRESSION"},
    {3, "TAG_REF"},
    {4, "LITERAL"},
    {5, "FIELD_REF"},
};
// Derived from the name table, so it has to stay below it: objects in one source file are
// initialised in order of definition.
const pw::EnumValues Node_Type_value = pw::ValuesOf(Node_Type_name);

const pw::EnumNames Node_Comparison_name = {
    {0, "EQUAL"}, {1, "NOT_EQUAL"}, {2, "STARTS_WITH"}, {3, "REGEX"}, {4, "NOT_REGEX"},
    {5, "LT"},    {6, "LTE"},       {7, "GT"},          {8, "GTE"},
};
const pw::EnumValues Node_Comparison_value = pw::ValuesOf(Node_Comparison_name);

const pw::EnumNames Node_Logical_name = {{0, "AND"}, {1, "OR"}};
const pw::EnumValues Node_Logical_value = pw::ValuesOf(Node_Logical_name);

std::string String(Node_Type v) { return pw::EnumText(Node_Type_name, v); }
std::string String(Node_Comparison v) { return pw::EnumText(Node_Comparison_name, v); }
std::string String(Node_Logical v) { return pw::EnumText(Node_Logical_name, v); }
// The argument only selects the overload. The path reads as message 0 of the file (`Node`), then
// enum 0 inside it.
pw::DescriptorRef EnumDescriptor(Node_Type) { return {pw::RegisteredFile(kPredicateFile), {0, 0}}; }
pw::DescriptorRef EnumDescriptor(Node_Comparison) {
  return {pw::RegisteredFile(kPredicateFile), {0, 1}};
}
pw::DescriptorRef EnumDescriptor(Node_Logical) {
  return {pw::RegisteredFile(kPredicateFile), {0, 2}};
}

namespace {

// Handed to the record decoder so that bad lengths and varint overflows surface as this schema's
// own error values. Must stay below the two errors it is built from.
const pw::FileErrors kErrors{ErrInvalidLengthPredicate, ErrIntOverflowPredicate};

// One key byte plus the varint: 300 takes 1 + 2 = 3 bytes. Unlike `VarintFieldSize`, zero is
// counted too (2 bytes), because a one-of member is written even at its zero value.
size_t VarintRecordSize(uint64_t v) { return 1 + pw::VarintSize(v); }

void WriteVarintRecord(pw::Writer& w, uint8_t key, uint64_t v) {
  w.Key(key);
  w.Varint(v);
}

// Reads a one-of member of wire type `wire_type`: `read` gives its value, which becomes the
// record `Record` of the node's value.
template <class Record, class Read>
Error DecodeMember(pw::Reader& r, const pw::Key& key, int wire_type, std::string_view field,
                   isNode_Value& value, Read read) {
  // Checked before the payload is read, so a mismatch is reported by field name whatever bytes
  // follow the key.
  RZ_RETURN_IF_ERROR(pw::ExpectWireType(key, wire_type, field));
  RZ_ASSIGN_OR_RETURN(auto v, read(r));
  // Replaces whichever record the variant held, so the last member on the wire wins. A failed read
  // returns earlier and leaves the old value in place.
  value = Record{std::move(v)};
  return {};
}

Result<std::string> ReadString(pw::Reader& r) {
  RZ_ASSIGN_OR_RETURN(const std::string_view s, r.Bytes());
  // Copies the bytes, so the node does not depend on the input buffer after decoding.
  return std::string(s);
}
Result<bool> ReadBool(pw::Reader& r) {
  RZ_ASSIGN_OR_RETURN(const uint64_t v, r.Varint());
  // Any non-zero varint counts as true, so 20 02 decodes to true and is written back as 20 01.
  return v != 0;
}
Result<int64_t> ReadInt64(pw::Reader& r) {
  RZ_ASSIGN_OR_RETURN(const uint64_t v, r.Varint());
  // Reinterprets the 64 bits as two's complement: the ten-byte varint FF .. FF 01 becomes -1.
  return static_cast<int64_t>(v);
}
Result<uint64_t> ReadUint64(pw::Reader& r) { return r.Varint(); }
Result<double> ReadDouble(pw::Reader& r) {
  RZ_ASSIGN_OR_RETURN(const uint64_t v, r.Fixed64());
  // Keeps the exact bit pattern; no numeric conversion takes place.
  return std::bit_cast<double>(v);
}
template <class E>
Result<E> ReadEnum(pw::Reader& r) {
  RZ_ASSIGN_OR_RETURN(const int32_t v, r.Int32());
  // There is no range check: a number without a named constant, such as comparison 9, is kept and
  // encodes again as 9.
  return static_cast<E>(v);
}

// Decodes into `n`, which lies `depth` nodes below the outermost one.
Error DecodeNode(Node& n, std::string_view data, int depth) {
  // The outermost node has depth 0, so a chain of `kMaxDepth` nodes passes and one more fails.
  // This also bounds the recursion on hostile or damaged input.
  if (depth >= pw::kMaxDepth) return pw::ErrTooDeep;
  return pw::DecodeRecords(
      data, kErrors, "Node", [&n, depth](pw::Reader& r, const pw::Key& key) -> Error {
        switch (key.field) {
          case 1:
            return pw::DecodeInt32(r, key, "NodeType", n.NodeType);
          case 2: {
            RZ_RETURN_IF_ERROR(pw::ExpectWireType(key, pw::kBytes, "Children"));
            RZ_ASSIGN_OR_RETURN(const std::string_view payload, r.Bytes());
            // The child is appended before it is decoded, so a failing child stays in the list
            // partly filled. The reference remains valid during the recursion, which grows the
            // child's own list and not this one.
            return DecodeNode(n.Children.emplace_back(), payload, depth + 1);
          }
          case 3:
            return DecodeMember<Node_StringValue>(r, key, pw::kBytes, "StringValue", n.Value,
                                                  ReadString);
          case 4:
            return DecodeMember<Node_BooleanValue>(r, key, pw::kVarint, "BooleanValue", n.Value,
                                                   ReadBool);
          case 5:
            return DecodeMember<Node_IntegerValue>(r, key, pw::kVarint, "IntegerValue", n.Value,
                                                   ReadInt64);
          case 6:
            return DecodeMember<Node_UnsignedValue>(r, key, pw::kVarint, "UnsignedValue", n.Value,
                                                    ReadUint64);
          case 7:
            return DecodeMember<Node_FloatValue>(r, key, pw::kFixed64, "FloatValue", n.Value,
                                                 ReadDouble);
          case 8:
            return DecodeMember<Node_RegexValue>(r, key, pw::kBytes, "RegexValue", n.Value,
                                                 ReadString);
          case 9:
            return DecodeMember<Node_TagRefValue>(r, key, pw::kBytes, "TagRefValue", n.Value,
                                                  ReadString);
          case 10:
            return DecodeMember<Node_FieldRefValue>(r, key, pw::kBytes, "FieldRefValue", n.Value,
                                                    ReadString);
          case 11:
            return DecodeMember<Node_Logical_>(r, key, pw::kVarint, "Logical", n.Value,
                                               ReadEnum<Node_Logical>);
          case 12:
            return DecodeMember<Node_Comparison_>(r, key, pw::kVarint, "Comparison", n.Value,
                                                  ReadEnum<Node_Comparison>);
          default:
            // Unknown fields are skipped without being stored, so they are lost when the node is
            // encoded again.
            return r.SkipField();
        }
      });
}

}  // namespace

size_t Node_StringValue::Size() const { return pw::BytesRecordSize(StringValue.size()); }
// A key byte is the field number shifted left by three, plus the wire type: field 3 with wire type
// 2 gives 0x1A. Changing a field number means changing both this key and the case in `DecodeNode`.
void Node_StringValue::EncodeTo(pw::Writer& w) const { w.Bytes(0x1A, StringValue); }
// One key byte and one varint byte, as the value written is 0 or 1.
size_t Node_BooleanValue::Size() const { return 2; }
void Node_BooleanValue::EncodeTo(pw::Writer& w) const {
  WriteVarintRecord(w, 0x20, BooleanValue ? 1 : 0);
}
size_t Node_IntegerValue::Size() const {
  // The cast to unsigned turns negative numbers into large ones, so -1 takes ten varint bytes, 11
  // with the key. `EncodeTo` must use the same cast.
  return VarintRecordSize(static_cast<uint64_t>(IntegerValue));
}
void Node_IntegerValue::EncodeTo(pw::Writer& w) const {
  WriteVarintRecord(w, 0x28, static_cast<uint64_t>(IntegerValue));
}
size_t Node_UnsignedValue::Size() const { return VarintRecordSize(UnsignedValue); }
void Node_UnsignedValue::EncodeTo(pw::Writer& w) const {
  WriteVarintRecord(w, 0x30, UnsignedValue);
}
// One key byte and eight fixed bytes, whatever the number.
size_t Node_FloatValue::Size() const { return 9; }
void Node_FloatValue::EncodeTo(pw::Writer& w) const {
  w.Key(0x39);
  w.Fixed64(std::bit_cast<uint64_t>(FloatValue));
}
size_t Node_RegexValue::Size() const { return pw::BytesRecordSize(RegexValue.size()); }
void Node_RegexValue::EncodeTo(pw::Writer& w) const { w.Bytes(0x42, RegexValue); }
size_t Node_TagRefValue::Size() const { return pw::BytesRecordSize(TagRefValue.size()); }
void Node_TagRefValue::EncodeTo(pw::Writer& w) const { w.Bytes(0x4A, TagRefValue); }
size_t Node_FieldRefValue::Size() const { return pw::BytesRecordSize(FieldRefValue.size()); }
void Node_FieldRefValue::EncodeTo(pw::Writer& w) const { w.Bytes(0x52, FieldRefValue); }
size_t Node_Logical_::Size() const { return VarintRecordSize(pw::Widen(Logical)); }
void Node_Logical_::EncodeTo(pw::Writer& w) const {
  WriteVarintRecord(w, 0x58, pw::Widen(Logical));
}
size_t Node_Comparison_::Size() const { return VarintRecordSize(pw::Widen(Comparison)); }
void Node_Comparison_::EncodeTo(pw::Writer& w) const {
  WriteVarintRecord(w, 0x60, pw::Widen(Comparison));
}

// A node type of 0 adds nothing, while an empty child still costs two bytes (12 00), which keeps
// the number of children intact.
size_t Node::Size() const {
  size_t n = pw::VarintFieldSize(pw::Widen(NodeType));
  for (const Node& child : Children) n += pw::BytesRecordSize(child.Size());
  return n + pw::OneofSize(Value);
}

void Node::EncodeTo(pw::Writer& w) const {
  // The order of these three steps fixes the byte layout, which the tests compare exactly.
  pw::WriteVarintField(w, 0x08, pw::Widen(NodeType));
  for (const Node& child : Children) pw::WriteMessage(w, 0x12, child);
  pw::OneofEncode(Value, w);
}

// Does not reset the node first: children are added to those already there, and records decoded
// before an error stay applied.
Error Node::Unmarshal(std::string_view data) { return DecodeNode(*this, data, 0); }

// A null root takes no bytes, but an empty root takes two (0A 00), so the two remain distinct on
// the wire.
size_t Predicate::Size() const { return Root ? pw::BytesRecordSize(Root->Size()) : 0; }

void Predicate::EncodeTo(pw::Writer& w) const {
  if (Root) pw::WriteMessage(w, 0x0A, *Root);
}

Error Predicate::Unmarshal(std::string_view data) {
  return pw::DecodeRecords(data, kErrors, "Predicate",
                           [this](pw::Reader& r, const pw::Key& key) -> Error {
                             if (key.field != 1) return r.SkipField();
                             RZ_RETURN_IF_ERROR(pw::ExpectWireType(key, pw::kBytes, "Root"));
                             RZ_ASSIGN_OR_RETURN(const std::string_view payload, r.Bytes());
                             // An existing root is reused, so a second root record merges into the
                             // first. The payload has been read by now, so a truncated record does
                             // not create a root.
                             if (!Root) Root = std::make_unique<Node>();
                             // Starts at depth 1 because the predicate itself counts as a level; a
                             // chain below it may hold `kMaxDepth` - 1 nodes.
                             return DecodeNode(*Root, payload, 1);
                           });
}

namespace {

template <class Record>
const Record* Member(const Node* m) {
  // Null means either no node or a node holding another kind of value. The null test must come
  // first, since taking the address of the value needs a real node.
  return m == nullptr ? nullptr : std::get_if<Record>(&m->Value);
}

template <class Record, class Field>
auto Get(const Node* m, Field Record::*field) -> Field {
  const Record* r = Member<Record>(m);
  // Falls back to the zero value, so callers cannot tell an absent member from a stored zero;
  // `GetValue` shows which record is held.
  return r == nullptr ? Field{} : r->*field;
}

template <class Record>
std::string_view GetView(const Node* m, std::string Record::*field) {
  const Record* r = Member<Record>(m);
  // The view points into the node's own string and is valid only while the node lives and its
  // value is not replaced.
  return r == nullptr ? std::string_view() : std::string_view(r->*field);
}

}  // namespace

Node_Type GetNodeType(const Node* m) {
  return m == nullptr ? NodeTypeLogicalExpression : m->NodeType;
}

const std::vector<Node>& GetChildren(const Node* m) {
  // A static object, so the returned reference stays valid after the call.
  static const std::vector<Node> kNone;
  return m == nullptr ? kNone : m->Children;
}

const isNode_Value& GetValue(const Node* m) {
  static const isNode_Value kNone;
  return m == nullptr ? kNone : m->Value;
}

std::string_view GetStringValue(const Node* m) {
  return GetView(m, &Node_StringValue::StringValue);
}
bool GetBooleanValue(const Node* m) { return Get(m, &Node_BooleanValue::BooleanValue); }
// Does not convert between kinds: a node holding the unsigned value 300 gives 0 here.
int64_t GetIntegerValue(const Node* m) { return Get(m, &Node_IntegerValue::IntegerValue); }
uint64_t GetUnsignedValue(const Node* m) { return Get(m, &Node_UnsignedValue::UnsignedValue); }
double GetFloatValue(const Node* m) { return Get(m, &Node_FloatValue::FloatValue); }
std::string_view GetRegexValue(const Node* m) { return GetView(m, &Node_RegexValue::RegexValue); }
std::string_view GetTagRefValue(const Node* m) {
  return GetView(m, &Node_TagRefValue::TagRefValue);
}
std::string_view GetFieldRefValue(const Node* m) {
  return GetView(m, &Node_FieldRefValue::FieldRefValue);
}
// Without a logical record the result is `LogicalAnd`, the constant numbered 0.
Node_Logical GetLogical(const Node* m) { return Get(m, &Node_Logical_::Logical); }
Node_Comparison GetComparison(const Node* m) { return Get(m, &Node_Comparison_::Comparison); }

// The predicate keeps ownership of the returned node.
const Node* GetRoot(const Predicate* m) { return m == nullptr ? nullptr : m->Root.get(); }

void RegisterPredicateFile() {
  // A function-local static runs its initialiser once, even with concurrent callers, so repeated
  // calls register nothing twice.
  static const bool registered = [] {
    pw::RegisterEnum("dovivevedu.platform.storage.Node_Type", Node_Type_value, Node_Type_name);
    pw::RegisterEnum("dovivevedu.platform.storage.Node_Comparison", Node_Comparison_value,
                     Node_Comparison_name);
    pw::RegisterEnum("dovivevedu.platform.storage.Node_Logical", Node_Logical_value,
                     Node_Logical_name);
    pw::RegisterType(Node::kFullName);
    pw::RegisterType(Predicate::kFullName);
    pw::RegisterFile(kPredicateFile, pw::CompressedFileDescriptor(kPredicateFile));
    return true;
  }();
  static_cast<void>(registered);
}

namespace {
// Triggers registration at program start. The comma operator turns the void call into a value for
// the flag, and its place below the enum tables ensures that they are built first.
[[maybe_unused]] const bool kRegistered = (RegisterPredicateFile(), true);
}  // namespace

}  // namespace rivezara::storage::reads::datatypes
