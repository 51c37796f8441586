/*
 * Builds the keyword tree that picks a statement's parser, and walks it for each statement.
 * Registration fills two maps per node, one for deeper nodes and one for handlers, and a keyword
 * may be in only one of them. The tree is complete before Language() hands it out as const.
 */
#include "rorozeze/language.h"

#include "rorozeze/parse_error.h"
#include "rorozeze/parse_statements.h"
#include "rorozeze/parser.h"

namespace rivezara::rorozeze {
namespace {

[[noreturn]] void Conflict(Token t) {
  errors::Panic("conflict for token " + std::string(String(t)));
}

}  // namespace

ParseTree& ParseTree::Group(std::initializer_list<Token> path) {
  ParseTree* node = this;
  for (const Token t : path) {
    // An existing node is reused without touching keys_, so two groups under one keyword list it
    // only once among the expected words. An empty path returns this node.
    if (const auto it = node->tokens_.find(t); it != node->tokens_.end()) {
      node = it->second.get();
      continue;
    }
    if (node->handlers_.contains(t)) Conflict(t);
    auto child = std::make_unique<ParseTree>();
    // The raw pointer is taken first because the move on the next line empties child.
    ParseTree* next = child.get();
    node->tokens_.emplace(t, std::move(child));
    node->keys_.emplace_back(String(t));
    node = next;
  }
  return *node;
}

void ParseTree::Handle(Token t, Handler h) {
  if (tokens_.contains(t) || handlers_.contains(t)) Conflict(t);
  handlers_.emplace(t, std::move(h));
  keys_.emplace_back(String(t));
}

// Each round either goes one level down or returns, so the loop ends at a handler or at the first
// unknown keyword.
errors::Result<StatementPtr> ParseTree::Parse(Parser& p) const {
  const ParseTree* node = this;
  for (;;) {
    const Lexeme t = p.ScanIgnoreWhitespace();
    if (const auto it = node->tokens_.find(t.tok); it != node->tokens_.end()) {
      node = it->second.get();
      continue;
    }
    if (const auto it = node->handlers_.find(t.tok); it != node->handlers_.end()) {
      return it->second(p);
    }
    return NewParseError(TokenText(t.tok, t.lit), node->keys_, t.pos);
  }
}

std::unique_ptr<ParseTree> ParseTree::Clone() const {
  auto out = std::make_unique<ParseTree>();
  out->handlers_ = handlers_;
  for (const auto& [t, child] : tokens_) out->tokens_.emplace(t, child->Clone());
  out->keys_ = keys_;
  return out;
}

namespace {

// The grammar's rows in their order, which fixes the order of every expected list: at the
// root SELECT, DELETE, SHOW, CREATE, DROP, EXPLAIN, GRANT, REVOKE, ALTER, SET, KILL.
ParseTree BuildLanguage() {
  ParseTree root;
  // The lambda supplies the extra target argument and converts the result to StatementPtr, so
  // SELECT fits the Handler signature.
  root.Handle(Token::kSELECT, [](Parser& p) -> errors::Result<StatementPtr> {
    RZ_ASSIGN_OR_RETURN(auto s, ParseSelectStatement(p, TargetRequirement::kNotRequired));
    return StatementPtr(std::move(s));
  });
  root.Handle(Token::kDELETE, ParseDeleteStatement);
  RegisterShowStatements(root);
  RegisterCreateStatements(root);
  RegisterDropStatements(root);
  root.Handle(Token::kEXPLAIN, ParseExplainStatement);
  RegisterAccessStatements(root);
  return root;
}

}  // namespace

const ParseTree& Language() {
  // A function-local static is initialised once even when several threads call first.
  static const ParseTree tree = BuildLanguage();
  return tree;
}

}  // namespace rivezara::rorozeze
