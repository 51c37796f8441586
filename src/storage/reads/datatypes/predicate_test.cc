/*
 * Pins the wire format and decoding rules of predicate trees by comparing exact bytes and error
 * texts. Small trees are built by hand, encoded and checked against hex strings, and the
 * single-node cases are decoded and encoded once more. Further tests cover merging into filled
 * messages, getter defaults, malformed input and the nesting limit, for which a helper builds long
 * chains of nodes directly as bytes.
 */
#include "storage/reads/datatypes/predicate.h"

#include <gtest/gtest.h>

#include "platform/io/io.h"
#include "storage/reads/datatypes/protowire/testing.h"

namespace rivezara::storage::reads::datatypes {
namespace {

using protowire::testing::Encoded;
using protowire::testing::Hex;

// Pairs any type with any value, since the codec does not check that they fit together.
Node Leaf(Node_Type type, isNode_Value value) {
  Node n;
  n.NodeType = type;
  n.Value = std::move(value);
  return n;
}

TEST(Node, Encodings) {
  // A present but empty root must encode differently from a missing one: 0A 00 against no bytes.
  Predicate empty_root;
  empty_root.Root = std::make_unique<Node>();
  EXPECT_EQ(Encoded(Node()), "");
  EXPECT_EQ(Encoded(Predicate()), "");
  EXPECT_EQ(Encoded(empty_root), Hex("0A 00"));

  // Node type first, then the children, then the member, written although EQUAL is 0.
  Predicate p;
  p.Root = std::make_unique<Node>();
  p.Root->NodeType = NodeTypeComparisonExpression;
  p.Root->Children.push_back(Leaf(NodeTypeTagRef, Node_TagRefValue{"host"}));
  p.Root->Children.push_back(Leaf(NodeTypeLiteral, Node_StringValue{"a"}));
  p.Root->Value = Node_Comparison_{ComparisonEqual};
  // The root length 0x15 is 21: 2 bytes of node type, 10 for the first child record (2 + 8), 7 for
  // the second (2 + 5) and 2 for the comparison.
  EXPECT_EQ(Encoded(p),
            Hex("0A 15 08 01 12 08 08 03 4A 04 68 6F 73 74 12 05 08 04 1A 01 61 60 00"));

  // Each case is one value at its edge: zero values that must still be written, negative numbers
  // that need ten varint bytes, and an enum number without a name. 300 becomes AC 02, as 0x2C + 2
  // * 128 = 300.
  const struct {
    Node node;
    std::string bytes;
  } cases[] = {
      {Leaf(static_cast<Node_Type>(-1), {}), Hex("08 FF FF FF FF FF FF FF FF FF 01")},
      {Leaf(NodeTypeLogicalExpression, Node_StringValue{}), Hex("1A 00")},
      {Leaf(NodeTypeLogicalExpression, Node_BooleanValue{false}), Hex("20 00")},
      {Leaf(NodeTypeLogicalExpression, Node_BooleanValue{true}), Hex("20 01")},
      {Leaf(NodeTypeLogicalExpression, Node_FloatValue{0.0}), Hex("39 00 00 00 00 00 00 00 00")},
      {Leaf(NodeTypeLogicalExpression, Node_FloatValue{1.5}), Hex("39 00 00 00 00 00 00 F8 3F")},
      {Leaf(NodeTypeLogicalExpression, Node_IntegerValue{-1}),
       Hex("28 FF FF FF FF FF FF FF FF FF 01")},
      {Leaf(NodeTypeLogicalExpression, Node_UnsignedValue{300}), Hex("30 AC 02")},
      {Leaf(NodeTypeLogicalExpression, Node_RegexValue{"r"}), Hex("42 01 72")},
      {Leaf(NodeTypeLogicalExpression, Node_FieldRefValue{"f"}), Hex("52 01 66")},
      {Leaf(NodeTypeLogicalExpression, Node_Logical_{LogicalAnd}), Hex("58 00")},
      {Leaf(NodeTypeLogicalExpression, Node_Comparison_{static_cast<Node_Comparison>(9)}),
       Hex("60 09")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encoded(c.node), c.bytes);
    Node back;
    ASSERT_TRUE(back.Unmarshal(c.bytes).ok());
    // Encoding the decoded node again shows that its type and value survived, including a member
    // set to zero.
    EXPECT_EQ(Encoded(back), c.bytes);
  }
  // A number missing from the name table is printed as digits.
  EXPECT_EQ(String(static_cast<Node_Comparison>(9)), "9");
  EXPECT_EQ(String(ComparisonGreaterEqual), "GTE");
  EXPECT_EQ(String(NodeTypeFieldRef), "FIELD_REF");
  EXPECT_EQ(String(LogicalOr), "OR");
}

TEST(Node, DecodingMerges) {
  Node n;
  // The varint is 16 << 28, which is 2^32; its low 32 bits are zero, so the node type becomes 0
  // and no error is raised.
  ASSERT_TRUE(n.Unmarshal(Hex("08 80 80 80 80 10")).ok());
  EXPECT_EQ(n.NodeType, 0);

  Node unknown;
  // Key 68 is field 13 with wire type 0, which the schema does not know. It is skipped and leaves
  // no trace in the encoding.
  ASSERT_TRUE(unknown.Unmarshal(Hex("68 05")).ok());
  EXPECT_EQ(Encoded(unknown), "");

  // The last one-of member wins, whatever its kind.
  Node last;
  // The string "a" comes first, then the integer 7, which replaces it.
  ASSERT_TRUE(last.Unmarshal(Hex("1A 01 61 28 07")).ok());
  EXPECT_EQ(GetIntegerValue(&last), 7);
  EXPECT_EQ(GetStringValue(&last), "");

  Node two;
  // Starts with two children to show that decoding appends to the list: the empty record 12 00
  // makes three.
  two.Children.resize(2);
  ASSERT_TRUE(two.Unmarshal(Hex("12 00")).ok());
  EXPECT_EQ(two.Children.size(), 3u);

  // A second root merges into the first.
  Predicate p;
  // The first record sets the node type to 1 and the second adds an empty child. Seeing both on
  // one root proves that the second did not replace the first.
  ASSERT_TRUE(p.Unmarshal(Hex("0A 02 08 01 0A 02 12 00")).ok());
  ASSERT_NE(GetRoot(&p), nullptr);
  EXPECT_EQ(GetNodeType(GetRoot(&p)), NodeTypeComparisonExpression);
  EXPECT_EQ(GetChildren(GetRoot(&p)).size(), 1u);
}

TEST(Node, Getters) {
  EXPECT_EQ(GetNodeType(nullptr), NodeTypeLogicalExpression);
  EXPECT_TRUE(GetChildren(nullptr).empty());
  // A missing node reports the empty alternative, not a record with a zero value.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(GetValue(nullptr)));
  EXPECT_EQ(GetRoot(nullptr), nullptr);
  const Node tag = Leaf(NodeTypeTagRef, Node_TagRefValue{"host"});
  EXPECT_EQ(GetTagRefValue(&tag), "host");
  // The node holds a tag reference, so the getters for other kinds fall back to empty, false or
  // zero. For the enums that is the constant numbered 0.
  EXPECT_EQ(GetRegexValue(&tag), "");
  EXPECT_FALSE(GetBooleanValue(&tag));
  EXPECT_EQ(GetUnsignedValue(&tag), 0u);
  EXPECT_EQ(GetFloatValue(&tag), 0.0);
  EXPECT_EQ(GetLogical(&tag), LogicalAnd);
  EXPECT_EQ(GetComparison(&tag), ComparisonEqual);
  // Uses a comparison other than 0, so the result cannot come from the default.
  const Node cmp = Leaf(NodeTypeComparisonExpression, Node_Comparison_{ComparisonRegex});
  EXPECT_EQ(GetComparison(&cmp), ComparisonRegex);
}

TEST(Node, DecodeErrors) {
  // Many inputs are a lone key byte, which is enough because the wire type is checked before any
  // payload is read. For example, 29 is field 5 with wire type 1, where the integer value needs a
  // varint.
  const struct {
    std::string input;
    std::string text;
  } node_cases[] = {
      {Hex("0C"), "proto: Node: wiretype end group for non-group"},
      {Hex("00"), "proto: Node: illegal tag 0 (wire type 0)"},
      {Hex("39 00 00 00"), "unexpected EOF"},
      {Hex("0A"), "proto: wrong wireType = 2 for field NodeType"},
      {Hex("10"), "proto: wrong wireType = 0 for field Children"},
      {Hex("1B"), "proto: wrong wireType = 3 for field StringValue"},
      {Hex("22"), "proto: wrong wireType = 2 for field BooleanValue"},
      {Hex("29"), "proto: wrong wireType = 1 for field IntegerValue"},
      {Hex("35"), "proto: wrong wireType = 5 for field UnsignedValue"},
      {Hex("38"), "proto: wrong wireType = 0 for field FloatValue"},
      {Hex("40"), "proto: wrong wireType = 0 for field RegexValue"},
      {Hex("48"), "proto: wrong wireType = 0 for field TagRefValue"},
      {Hex("50"), "proto: wrong wireType = 0 for field FieldRefValue"},
      {Hex("5A"), "proto: wrong wireType = 2 for field Logical"},
      {Hex("62"), "proto: wrong wireType = 2 for field Comparison"},
      // An error inside a child is passed up unchanged.
      {Hex("12 01 0C"), "proto: Node: wiretype end group for non-group"},
      {Hex("7E"), "proto: illegal wireType 6"},
      {Hex("12 FF FF FF FF FF FF FF FF FF 01"), "proto: negative length found during unmarshaling"},
  };
  for (const auto& c : node_cases) {
    Node n;
    // The input is added to the failure message because the loop runs many cases through this one
    // line.
    EXPECT_EQ(n.Unmarshal(c.input).Text(), c.text) << testing::PrintToString(c.input);
  }
  Predicate p;
  // The same faults as for a node, but the text must carry the name of the message being decoded.
  EXPECT_EQ(p.Unmarshal(Hex("0C")).Text(), "proto: Predicate: wiretype end group for non-group");
  EXPECT_EQ(p.Unmarshal(Hex("02 00")).Text(), "proto: Predicate: illegal tag 0 (wire type 2)");
  EXPECT_EQ(p.Unmarshal(Hex("08")).Text(), "proto: wrong wireType = 0 for field Root");
  // The record announces five bytes and only one follows.
  EXPECT_TRUE(p.Unmarshal(Hex("0A 05 08")).Is(io::ErrUnexpectedEOF));

  // The predicate file's own error values.
  Node n;
  // The length decodes to -1. Comparing by identity with `Is` checks which error value is
  // returned, beyond its text.
  EXPECT_TRUE(n.Unmarshal(Hex("12 FF FF FF FF FF FF FF FF FF 01")).Is(ErrInvalidLengthPredicate));
  // Ten bytes with the continuation bit set: a 64-bit varint has to end by its tenth byte.
  EXPECT_TRUE(n.Unmarshal(Hex("08 80 80 80 80 80 80 80 80 80 80")).Is(ErrIntOverflowPredicate));
}

// The encoding of `depth` nodes, each the only child of the one above.
std::string Chain(int depth) {
  // Payload sizes from the innermost node out.
  std::vector<size_t> sizes{0};
  // Each size is that of the record around the previous one. For a depth of 3 this gives 0 and 2,
  // and the result is 12 02 12 00.
  for (int i = 1; i < depth - 1; ++i) sizes.push_back(protowire::BytesRecordSize(sizes.back()));
  std::string bytes;
  // Walks from the outermost record inwards. Only the key and length are written each time, as the
  // payload of a record is simply everything that follows.
  for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
    // Sized exactly for one key byte and the length, as the writer fills the buffer it is given.
    std::string record(1 + protowire::VarintSize(*it), '\0');
    protowire::Writer w(record);
    w.Key(0x12);
    w.Varint(*it);
    bytes += record;
  }
  // A single node has an empty encoding, yet the size list still starts with one entry, so its
  // record is dropped here.
  return depth > 1 ? bytes : std::string();
}

TEST(Node, NestingIsCapped) {
  Node ok;
  // The innermost node sits at depth `kMaxDepth` - 1, the last one allowed; the next check goes
  // one level further.
  EXPECT_TRUE(ok.Unmarshal(Chain(protowire::kMaxDepth)).ok());
  Node deep;
  EXPECT_TRUE(deep.Unmarshal(Chain(protowire::kMaxDepth + 1)).Is(protowire::ErrTooDeep));
  // Far deeper input fails the same way instead of exhausting the stack.
  Node deeper;
  EXPECT_TRUE(deeper.Unmarshal(Chain(100000)).Is(protowire::ErrTooDeep));
}

}  // namespace
}  // namespace rivezara::storage::reads::datatypes
