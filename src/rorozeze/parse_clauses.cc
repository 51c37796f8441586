/*
 * Turns the tokens of single clauses into syntax tree parts, for statement parsers to call in the
 * order their grammar needs. The shared state is the parser's position: a clause looks at the next
 * token and either consumes it, which commits to the clause, or pushes it back for the next one.
 * List parsers loop over commas, and some look for the comma without skipping blanks, so their
 * item parsers have to clear trailing whitespace first. ParseSource and ParseSelectStatement call
 * each other for subqueries.
 */
#include "rorozeze/parse_clauses.h"

#include <charconv>
#include <limits>

#include "rorozeze/expr.h"
#include "rorozeze/literal.h"
#include "rorozeze/measurement.h"
#include "rorozeze/parse_error.h"
#include "rorozeze/parse_statements.h"
#include "rorozeze/select.h"
#include "rorozeze/walk.h"

namespace rivezara::rorozeze {

namespace {

// Matches names such as fill and tz, which scan as plain identifiers, in any ASCII case. `lower`
// must be given in lower case, as only the token's letters are folded.
bool IsIdentNamed(const Lexeme& t, std::string_view lower) {
  if (t.tok != Token::kIDENT || t.lit.size() != lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    const char c = t.lit[i];
    // Setting bit 0x20 lowers a letter: 'F' (0x46) becomes 'f' (0x66). The range test keeps other
    // characters as they are.
    if ((c >= 'A' && c <= 'Z' ? c | 0x20 : c) != lower[i]) return false;
  }
  return true;
}

// The last operator of conditions met in a field, outside subtrees already rejected.
Token InvalidFieldOperator(Expr* e) {
  struct Finder final : Visitor {
    Visitor* Visit(Node* n, NodeKind) override {
      const auto* b = n != nullptr ? n->As<BinaryExpr>() : nullptr;
      // Relies on the order of the Token enum: all tokens from kAND to kGTE must be operators of
      // conditions, so a new token placed between them would be refused in fields too.
      if (b != nullptr && b->op >= Token::kAND && b->op <= Token::kGTE) {
        bad = b->op;
        return nullptr;
      }
      return this;
    }
    // kILLEGAL stands for "none found"; it lies outside the tested range.
    Token bad = Token::kILLEGAL;
  } finder;
  Walk(finder, e);
  return finder.bad;
}

errors::Result<std::unique_ptr<Field>> ParseField(Parser& p) {
  auto field = std::make_unique<Field>();
  RZ_ASSIGN_OR_RETURN(auto re, p.ParseRegex());
  if (re != nullptr) {
    field->expr = std::move(re);
  } else {
    // Peeks at where the field begins, since the error below reports that place and not the
    // operator's. For SELECT a = 1 it says char 8, the position of a.
    const Pos at = p.ScanIgnoreWhitespace().pos;
    p.Unscan();
    RZ_ASSIGN_OR_RETURN(field->expr, p.ParseExpr());
    const Token bad = InvalidFieldOperator(field->expr.get());
    if (bad != Token::kILLEGAL) {
      return errors::Errorf(
          "invalid operator {} in SELECT clause at line {}, char {}; operator is intended for "
          "WHERE clause",
          String(bad), at.Line + 1, at.Char + 1);
    }
  }
  if (p.Accept(Token::kAS)) {
    RZ_ASSIGN_OR_RETURN(field->alias, p.ParseIdent());
  }
  // ParseFields looks for the comma with a plain Scan, which would otherwise meet the blank in "a
  // , b" and end the list.
  p.ConsumeWhitespace();
  return field;
}

errors::Result<std::unique_ptr<SortField>> ParseSortField(Parser& p) {
  RZ_ASSIGN_OR_RETURN(std::string name, p.ParseIdent());
  const Token dir = p.ScanIgnoreWhitespace().tok;
  // Any other token belongs to what follows the sort field and goes back; the direction is then
  // ascending.
  if (dir != Token::kASC && dir != Token::kDESC) p.Unscan();
  return std::make_unique<SortField>(std::move(name), dir != Token::kDESC);
}

errors::Error OnlyTime() { return errors::Error::New("only ORDER BY time supported at this time"); }

// Zone names a user may give: "", "UTC", "Local", or segments of letters, digits, "_", "+"
// and "-" joined by "/". Anything else never reaches the zone database (no paths).
bool IsZoneName(std::string_view name) {
  // The empty name has to be let through here, because the loop below would refuse it as an empty
  // segment.
  if (name.empty() || name == "UTC" || name == "Local") return true;
  size_t seg = 0;
  // Runs one step past the end so that the last segment is checked like the others: "a/", "/a" and
  // "a//b" all fail on a segment of length 0.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      if (seg == 0) return false;
      seg = 0;
      continue;
    }
    const char c = name[i];
    if (!IsIdentChar(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
    ++seg;
  }
  return true;
}

}  // namespace

errors::Result<std::unique_ptr<Fields>> ParseFields(Parser& p) {
  auto fields = std::make_unique<Fields>();
  for (;;) {
    RZ_ASSIGN_OR_RETURN(auto f, ParseField(p));
    fields->push_back(std::move(f));
    if (p.Scan().tok != Token::kCOMMA) {
      p.Unscan();
      return fields;
    }
  }
}

errors::Result<std::unique_ptr<Sources>> ParseSources(Parser& p, Subqueries sub) {
  auto sources = std::make_unique<Sources>();
  do {
    RZ_ASSIGN_OR_RETURN(auto s, ParseSource(p, sub));
    sources->push_back(std::move(s));
  } while (p.Accept(Token::kCOMMA));
  return sources;
}

// Tries the forms in turn: a bare regex, a subquery in parentheses, then dotted names that may end
// in a regex. The order matters because each attempt leaves the tokens in place when its form does
// not match.
errors::Result<SourcePtr> ParseSource(Parser& p, Subqueries sub) {
  auto m = std::make_unique<Measurement>();
  RZ_ASSIGN_OR_RETURN(m->regex, p.ParseRegex());
  if (m->regex != nullptr) return SourcePtr(std::move(m));
  if (sub == Subqueries::kAllowed) {
    const Lexeme open = p.ScanIgnoreWhitespace();
    if (open.tok == Token::kLPAREN) {
      RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kSELECT}));
      // LeaveNested below must match this call. An error in between returns without it, which is
      // fine only because an error ends the statement.
      RZ_RETURN_IF_ERROR(p.EnterNested(open.pos));
      RZ_ASSIGN_OR_RETURN(auto stmt, ParseSelectStatement(p, TargetRequirement::kSubquery));
      p.LeaveNested();
      RZ_RETURN_IF_ERROR(p.ParseTokens({Token::kRPAREN}));
      return SourcePtr(std::make_unique<SubQuery>(std::move(stmt)));
    }
    p.Unscan();
  }
  RZ_ASSIGN_OR_RETURN(std::vector<std::string> segs, p.ParseSegmentedIdents());
  // Three segments already name database, retention policy and measurement, so no regex is looked
  // for after them.
  if (segs.size() == 3) {
    m->database = std::move(segs[0]);
    m->retention_policy = std::move(segs[1]);
    m->name = std::move(segs[2]);
    return SourcePtr(std::move(m));
  }
  // A regex here takes the place of the measurement name, which shifts the meaning of the
  // segments: rp.cpu has policy and name, rp./c/ policy only, and db.rp./c/ database and policy.
  RZ_ASSIGN_OR_RETURN(m->regex, p.ParseRegex());
  const bool re = m->regex != nullptr;
  if (segs.size() == 1) {
    (re ? m->retention_policy : m->name) = std::move(segs[0]);
  } else if (re) {
    m->database = std::move(segs[0]);
    m->retention_policy = std::move(segs[1]);
  } else {
    m->retention_policy = std::move(segs[0]);
    m->name = std::move(segs[1]);
  }
  return SourcePtr(std::move(m));
}

errors::Result<ExprPtr> ParseCondition(Parser& p) {
  if (!p.Accept(Token::kWHERE)) return ExprPtr();
  return p.ParseExpr();
}

errors::Result<std::unique_ptr<Dimensions>> ParseDimensions(Parser& p) {
  auto dims = std::make_unique<Dimensions>();
  if (!p.Accept(Token::kGROUP)) return dims;
  const Lexeme by = p.ScanIgnoreWhitespace();
  if (by.tok != Token::kBY) return Expected(by, {"BY"});
  for (;;) {
    RZ_ASSIGN_OR_RETURN(auto re, p.ParseRegex());
    if (re != nullptr) {
      // No whitespace is taken after a regex: a blank before the comma ends the list.
      dims->push_back(std::make_unique<Dimension>(std::move(re)));
    } else {
      RZ_ASSIGN_OR_RETURN(ExprPtr e, p.ParseExpr());
      // Lets the plain Scan below find the comma in "a , b".
      p.ConsumeWhitespace();
      dims->push_back(std::make_unique<Dimension>(std::move(e)));
    }
    if (p.Scan().tok != Token::kCOMMA) {
      p.Unscan();
      return dims;
    }
  }
}

errors::Result<Fill> ParseFill(Parser& p) {
  const Lexeme t = p.ScanIgnoreWhitespace();
  // Only a peek: without fill the token stays for the next clause and the default, a null fill, is
  // returned.
  p.Unscan();
  if (!IsIdentNamed(t, "fill")) return Fill{};
  RZ_ASSIGN_OR_RETURN(ExprPtr e, p.ParseExpr());
  const Call* call = e->As<Call>();
  if (call == nullptr) return errors::Error::New("fill must be a function call");
  if (call->args.size() != 1) {
    return errors::Error::New("fill requires an argument, e.g.: 0, null, none, previous, linear");
  }
  const Expr* arg = call->args[0].get();
  // Options are compared by the printed form of the argument, so it does not matter which kind of
  // node the parser made of null or previous.
  const std::string text = arg->String();
  static constexpr std::pair<std::string_view, FillOption> kNamed[] = {
      {"null", FillOption::NullFill},
      {"none", FillOption::NoFill},
      {"previous", FillOption::PreviousFill},
      {"linear", FillOption::LinearFill},
  };
  for (const auto& [name, option] : kNamed) {
    if (text == name) return Fill{option, {}};
  }
  if (const auto* n = arg->As<NumberLiteral>()) return Fill{FillOption::NumberFill, n->val};
  // The value keeps its type: fill(5) stores an int64_t, fill(5.5) a double.
  if (const auto* i = arg->As<IntegerLiteral>()) return Fill{FillOption::NumberFill, i->val};
  return errors::Error::New("expected number argument in fill()");
}

errors::Result<std::optional<time::Zone>> ParseLocation(Parser& p) {
  const Lexeme t = p.ScanIgnoreWhitespace();
  p.Unscan();
  if (!IsIdentNamed(t, "tz")) return std::optional<time::Zone>();
  RZ_ASSIGN_OR_RETURN(ExprPtr e, p.ParseExpr());
  const Call* call = e->As<Call>();
  if (call == nullptr) return errors::Error::New("tz must be a function call");
  if (call->args.size() != 1) return errors::Error::New("tz requires exactly one argument");
  // Only a quoted string will do: tz('UTC') passes, tz(UTC) does not.
  const auto* name = call->args[0]->As<StringLiteral>();
  if (name == nullptr) return errors::Error::New("expected string argument in tz()");
  RZ_ASSIGN_OR_RETURN(time::Zone zone, LoadUserZone(name->val));
  return std::optional<time::Zone>(std::move(zone));
}

errors::Result<time::Zone> LoadUserZone(std::string_view name) {
  const auto unknown = [&] { return errors::Errorf("unable to find time zone {}", name); };
  if (!IsZoneName(name)) return unknown();
  auto zone = time::LoadZone(name);
  // A malformed name and one missing from the database give the same message.
  if (!zone.ok()) return unknown();
  return std::move(*zone);
}

errors::Result<int64_t> ParseOptionalTokenAndInt(Parser& p, Token keyword) {
  if (!p.Accept(keyword)) return int64_t{0};
  const Lexeme t = p.ScanIgnoreWhitespace();
  // A negative number can get past this check only as a bound value, whose text is the whole
  // number: -7 arrives as one INTEGER token. The sign is tested below for that reason.
  if (t.tok != Token::kINTEGER) return Expected(t, {"integer"});
  int64_t v = 0;
  const auto res = std::from_chars(t.lit.data(), t.lit.data() + t.lit.size(), v);
  // std::from_chars leaves v at 0 on overflow, so it is set by hand: 99999999999999999999 becomes
  // 9223372036854775807 and not 0.
  if (res.ec == std::errc::result_out_of_range) v = std::numeric_limits<int64_t>::max();
  if (v < 0) return ParseErrorAt(::fmt::format("{} must be >= 0", String(keyword)), t.pos);
  return v;
}

errors::Result<std::unique_ptr<SortFields>> ParseOrderBy(Parser& p) {
  auto fields = std::make_unique<SortFields>();
  if (!p.Accept(Token::kORDER)) return fields;
  const Lexeme by = p.ScanIgnoreWhitespace();
  if (by.tok != Token::kBY) return Expected(by, {"BY"});
  const Lexeme t = p.ScanIgnoreWhitespace();
  if (t.tok == Token::kASC || t.tok == Token::kDESC) {
    // A bare direction is stored under an empty name.
    fields->push_back(std::make_unique<SortField>("", t.tok == Token::kASC));
  } else if (t.tok == Token::kIDENT) {
    // ParseSortField reads the name itself, so the identifier must go back first.
    p.Unscan();
    RZ_ASSIGN_OR_RETURN(auto f, ParseSortField(p));
    if (f->name != "time") return OnlyTime();
    fields->push_back(std::move(f));
  } else {
    return Expected(t, {"identifier", "ASC", "DESC"});
  }
  while (p.Accept(Token::kCOMMA)) {
    RZ_ASSIGN_OR_RETURN(auto f, ParseSortField(p));
    fields->push_back(std::move(f));
  }
  // Checked after the whole list has been read, so a syntax error in a later field is reported in
  // preference to this one. On success the list holds at most one field.
  if (fields->size() > 1) return OnlyTime();
  return fields;
}

}  // namespace rivezara::rorozeze
