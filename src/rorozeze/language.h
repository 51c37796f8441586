// The statement dispatch tree: statements are recognised by their leading keywords.
//
// At each node a keyword either leads to a deeper node or names the handler that parses the
// rest of the statement. Every node keeps the texts of its keywords in registration order,
// which is the order of the "expected" list when a statement begins with a keyword the node
// does not know. Language() is built once, at first use, and only read afterwards, so any
// number of parsers on any threads may use it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "rorozeze/node.h"
#include "rorozeze/token.h"

namespace rivezara::rorozeze {

class Parser;

class ParseTree {
 public:
  // Parses the rest of a statement after its keyword path.
  using Handler = std::function<errors::Result<StatementPtr>(Parser&)>;

  // Calls `fn` with this node, to write a group of registrations as one function.
  void With(const std::function<void(ParseTree&)>& fn) { fn(*this); }
  // The node at the end of the path from here, creating missing nodes; a keyword of the
  // path that has a handler here is a conflict (fatal: the grammar table is broken).
  ParseTree& Group(std::initializer_list<Token> path);
  // Registers the handler for `t` here; a keyword already registered here is a conflict.
  void Handle(Token t, Handler h);

  // Reads keywords (whitespace skipped) down the tree and runs the handler at the end of
  // the path. A keyword the node does not know fails with the node's keywords as the
  // expected list; that keyword stays consumed.
  errors::Result<StatementPtr> Parse(Parser& p) const;

  // A copy with the same handlers and copied children; the keyword lists are copied too.
  std::unique_ptr<ParseTree> Clone() const;

  const std::vector<std::string>& Keys() const { return keys_; }

 private:
  std::map<Token, Handler> handlers_;
  std::map<Token, std::unique_ptr<ParseTree>> tokens_;
  std::vector<std::string> keys_;
};

// The tree of every statement of the language.
const ParseTree& Language();

}  // namespace rivezara::rorozeze
