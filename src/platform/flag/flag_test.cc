/*
 * Exercises option sets from definition to exit status. Most parsing tests build a new Options,
 * which binds one variable per kind to a set and sends both the parser's lines and a usage marker
 * into one buffer, so a test can compare the variables, the remaining arguments and the exact
 * output. The listing tests use bare sets with the default usage printer. Ends of the process are
 * observed through a replaced exit function or in a child process.
 */
#include "platform/flag/flag.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/io/adapters.h"

namespace rivezara::flag {
namespace {

using Args = std::vector<std::string>;

// A list option of the caller's own kind: every use appends.
class ListValue : public Value {
 public:
  std::string String() const override {
    std::string out;
    // `out` is empty only before the first item, since Set refuses empty ones, so the comma goes
    // between items and not in front.
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
  }
  Error Set(std::string_view text) override {
    // This text becomes the cause at the end of the parser's message, which shows that a caller's
    // own error passes through unchanged.
    if (text.empty()) return Error::New("empty item");
    items.emplace_back(text);
    return Error();
  }
  std::vector<std::string> items;
};

// One option of every kind, output into a buffer, a usage printer that marks its call.
struct Options {
  // The body runs after the members below are constructed, so the addresses it hands to the set
  // are valid. The set and the usage lambda then point into this object, which must stay where it
  // is; the deleted copy of FlagSet keeps Options from being copied or moved. The plain members
  // have no initializers because each definition stores its default.
  explicit Options(ErrorHandling handling = ErrorHandling::kContinueOnError)
      : set("test", handling) {
    set.StringVar(&s, "s", "", "text");
    set.BoolVar(&v, "v", false, "verbose");
    set.IntVar(&n, "n", 0, "count");
    set.Int64Var(&i64, "i64", 0, "wide");
    set.UintVar(&u, "u", 0, "id");
    set.DurationVar(&d, "d", 0, "wait");
    set.FloatVar(&f, "f", 0, "ratio");
    set.Var(&list, "item", "items");
    set.SetOutput(&out);
    set.SetUsage([this] { (void)out.Write("USAGE\n"); });
  }
  FlagSet set;
  std::string s;
  bool v;
  int n;
  int64_t i64;
  uint64_t u;
  time::Duration d;
  double f;
  ListValue list;
  io::StringWriter out;
};

TEST(FlagSetTest, OptionFormsAndWhereParsingStops) {
  struct Case {
    Args args;
    std::function<void(const Options&)> check;
    Args rest;
  };
  // The cases that end parsing differ in what they leave: a word or a single dash stays in the
  // rest, while -- is dropped. Only the first -- is special, so -v -- -- leaves one behind. The
  // number cases cover each base, such as -017 as octal, -(1 * 8 + 7) = -15, and the ends of the
  // 64-bit ranges.
  const Case cases[] = {
      {{"-s", "x", "rest"}, [](const Options& o) { EXPECT_EQ(o.s, "x"); }, {"rest"}},
      {{"--s=y=z"}, [](const Options& o) { EXPECT_EQ(o.s, "y=z"); }, {}},
      {{"-s="}, [](const Options& o) { EXPECT_EQ(o.s, ""); }, {}},
      {{"-s", "-v"}, [](const Options& o) { EXPECT_EQ(o.s, "-v"); }, {}},
      {{"-v", "false"}, [](const Options& o) { EXPECT_TRUE(o.v); }, {"false"}},
      {{"--v", "-n", "3"}, [](const Options& o) { EXPECT_EQ(o.n, 3); }, {}},
      {{"-n=0x1f"}, [](const Options& o) { EXPECT_EQ(o.n, 31); }, {}},
      {{"-n", "-017"}, [](const Options& o) { EXPECT_EQ(o.n, -15); }, {}},
      {{"-n", "0b101"}, [](const Options& o) { EXPECT_EQ(o.n, 5); }, {}},
      {{"-n", "0o17"}, [](const Options& o) { EXPECT_EQ(o.n, 15); }, {}},
      {{"-n", "1_000"}, [](const Options& o) { EXPECT_EQ(o.n, 1000); }, {}},
      {{"-i64", "-9223372036854775808"},
       [](const Options& o) { EXPECT_EQ(o.i64, std::numeric_limits<int64_t>::min()); },
       {}},
      {{"-u", "18446744073709551615"},
       [](const Options& o) { EXPECT_EQ(o.u, std::numeric_limits<uint64_t>::max()); },
       {}},
      {{"-d", "1m30s"}, [](const Options& o) { EXPECT_EQ(o.d, 90 * time::Second); }, {}},
      {{"-f", "2.5"}, [](const Options& o) { EXPECT_EQ(o.f, 2.5); }, {}},
      {{"-f=-1e3"}, [](const Options& o) { EXPECT_EQ(o.f, -1000); }, {}},
      {{"-f=0x1p-2"}, [](const Options& o) { EXPECT_EQ(o.f, 0.25); }, {}},
      {{"-item", "a", "-item=b"},
       [](const Options& o) {
         // The extra parentheses keep the macro from splitting its arguments at the comma inside
         // the braces.
         EXPECT_EQ(o.list.items, (Args{"a", "b"}));
       },
       {}},
      {{"word", "-v"}, [](const Options& o) { EXPECT_FALSE(o.v); }, {"word", "-v"}},
      {{"-", "-v"}, [](const Options& o) { EXPECT_FALSE(o.v); }, {"-", "-v"}},
      {{"--", "-v"}, [](const Options& o) { EXPECT_FALSE(o.v); }, {"-v"}},
      {{"-v", "--", "--"}, [](const Options& o) { EXPECT_TRUE(o.v); }, {"--"}},
      {{}, [](const Options& o) { EXPECT_FALSE(o.v); }, {}},
  };
  for (const Case& c : cases) {
    Options o;
    Error err = o.set.Parse(c.args);
    ASSERT_FALSE(err) << c.args[0] << ": " << err.Text();
    c.check(o);
    EXPECT_EQ(o.set.Args(), c.rest);
    EXPECT_TRUE(o.set.Parsed());
    // A successful parse must write nothing, neither a message nor the usage marker.
    EXPECT_EQ(o.out.str(), "");
  }
}

TEST(FlagSetTest, BooleanTexts) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    Options o;
    ASSERT_FALSE(o.set.Parse({"-v=" + std::string(t)}));
    EXPECT_TRUE(o.v) << t;
  }
  for (std::string_view t : {"0", "f", "F", "FALSE", "false", "False"}) {
    Options o;
    // Starts from true because the default is already false, and a Set that did nothing would
    // otherwise pass.
    o.v = true;
    ASSERT_FALSE(o.set.Parse({"-v=" + std::string(t)}));
    EXPECT_FALSE(o.v) << t;
  }
}

TEST(FlagSetTest, ParserMessagesThenUsage) {
  struct Case {
    Args args;
    std::string message;
  };
  // The name is printed with one dash even when it was given with two, as for --x=1. The range
  // cases lie one past the limit: 2147483648 for int and 18446744073709551616 for uint64_t. For
  // -u, the text -1 is taken as the value and then refused as a parse error, because the unsigned
  // parser knows no sign.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"-s"}, "flag needs an argument: -s"},
      {{"-v", "-n"}, "flag needs an argument: -n"},
      {{"-n", "abc"}, R"(invalid value "abc" for flag -n: parse error)"},
      {{"-n", "2147483648"}, R"(invalid value "2147483648" for flag -n: value out of range)"},
      {{"-n", "1__0"}, R"(invalid value "1__0" for flag -n: parse error)"},
      {{"-n", ""}, R"(invalid value "" for flag -n: parse error)"},
      {{"-u", "-1"}, R"(invalid value "-1" for flag -u: parse error)"},
      {{"-u", "18446744073709551616"},
       R"(invalid value "18446744073709551616" for flag -u: value out of range)"},
      {{"-d", "10"}, R"(invalid value "10" for flag -d: parse error)"},
      {{"-f", "1.5x"}, R"(invalid value "1.5x" for flag -f: parse error)"},
      {{"-f", "1e999"}, R"(invalid value "1e999" for flag -f: value out of range)"},
      {{"-item="}, R"(invalid value "" for flag -item: empty item)"},
      {{"-v=maybe"}, R"(invalid boolean value "maybe" for -v: parse error)"},
      {{"-v="}, R"(invalid boolean value "" for -v: parse error)"},
      {{"---v"}, "bad flag syntax: ---v"},
      {{"-=v"}, "bad flag syntax: -=v"},
      {{"--=v"}, "bad flag syntax: --=v"},
  };
  for (const Case& c : cases) {
    Options o;
    Error err = o.set.Parse(c.args);
    ASSERT_TRUE(err) << c.message;
    EXPECT_EQ(err.Text(), c.message);
    // Comparing the whole buffer proves the order and the count: one message line, then one call
    // of the usage printer.
    EXPECT_EQ(o.out.str(), c.message + "\nUSAGE\n");
  }
}

TEST(FlagSetTest, HelpCallsOnlyTheUsagePrinter) {
  // With -h=1 the value is split off before the lookup, so the name is still h and help is given.
  for (std::string_view h : {"-h", "-help", "--help", "-h=1"}) {
    Options o;
    Error err = o.set.Parse({std::string(h), "-v"});
    EXPECT_TRUE(err.Is(ErrHelp)) << h;
    EXPECT_EQ(err.Text(), "flag: help requested");
    EXPECT_EQ(o.out.str(), "USAGE\n");
    // Help stops the parser, so the -v after it is not applied.
    EXPECT_FALSE(o.v);
  }
  // A set that defines -h itself gets no help.
  Options o;
  bool h = false;
  // The name is now found in the set, so the branch that gives help is not reached and -h acts as
  // an ordinary flag.
  o.set.BoolVar(&h, "h", false, "host");
  EXPECT_FALSE(o.set.Parse({"-h"}));
  EXPECT_TRUE(h);
}

TEST(FlagSetTest, ExitOnErrorEndsWithStatusTwo) {
  for (const Args& args : {Args{"-x"}, Args{"-h"}, Args{"-n", "q"}}) {
    Options o(ErrorHandling::kExitOnError);
    std::optional<int> status;
    // The function records the status and returns, so the process goes on and Parse still hands
    // back its error.
    o.set.SetExit([&](int code) { status = code; });
    EXPECT_TRUE(o.set.Parse(args));
    EXPECT_EQ(status, 2) << args[0];
  }
  // The same handling must not call the exit function when parsing succeeds, even with arguments
  // left over.
  Options o(ErrorHandling::kExitOnError);
  std::optional<int> status;
  o.set.SetExit([&](int code) { status = code; });
  EXPECT_FALSE(o.set.Parse({"-v", "arg"}));
  EXPECT_FALSE(status.has_value());
}

// Installs neither an output nor an exit function, so the message goes to standard error and
// std::exit ends the process. It has to run in the child process of a death test.
void ParseUndefinedAndExit() {
  FlagSet set("cmd", ErrorHandling::kExitOnError);
  (void)set.Parse({"-nope"});
}

TEST(FlagSetTest, ExitOnErrorReallyExits) {
  EXPECT_EXIT(ParseUndefinedAndExit(), testing::ExitedWithCode(2),
              "flag provided but not defined: -nope\nUsage of cmd:\n");
}

TEST(FlagSetTest, DefaultUsageNamesTheSet) {
  // The first element names its type so that the braces of the second can be read as the same
  // pair.
  for (const auto& [name, head] : {std::pair{"cmd", "Usage of cmd:\n"}, {"", "Usage:\n"}}) {
    FlagSet set(name, ErrorHandling::kContinueOnError);
    io::StringWriter out;
    set.SetOutput(&out);
    bool k;
    set.BoolVar(&k, "k", false, "skip");
    EXPECT_TRUE(set.Parse({"-h"}).Is(ErrHelp));
    // The head "  -k" is exactly 4 characters, so the usage follows a tab on the same line. No
    // default is listed because false is the zero text of a flag.
    EXPECT_EQ(out.str(), std::string(head) + "  -k\tskip\n");
  }
}

TEST(FlagSetTest, DefaultsListing) {
  FlagSet set("", ErrorHandling::kContinueOnError);
  std::string bind, auth, config;
  bool tls, k, yes;
  int n;
  int64_t wide;
  uint64_t id;
  time::Duration wait, zero_wait;
  double ratio;
  ListValue list;
  // Filled before Var is called, because the default shown is the text String gives at that
  // moment, here a,b.
  list.items = {"a", "b"};
  set.StringVar(&bind, "bind", "localhost:8091", "Bind HTTP address of a meta node");
  set.BoolVar(&tls, "bind-tls", false, "Use TLS");
  set.BoolVar(&k, "k", false, "Skip certficate verification (ignored without -bind-tls)");
  set.StringVar(&config, "config", "", "Config file path");
  set.StringVar(&auth, "auth-type", "none", "Type of authentication to use (none, basic, jwt)");
  set.BoolVar(&yes, "y", true, "Assume yes");
  set.IntVar(&n, "n", 3, "Count");
  // The line feed inside the usage must come out followed by the same indent as the first line.
  set.Int64Var(&wide, "wide", 0, "Wide\nsecond line");
  set.UintVar(&id, "id", 7, "Node id");
  set.DurationVar(&wait, "delay", time::Minute, "Delay");
  set.DurationVar(&zero_wait, "timeout", 0, "Time-out");
  set.FloatVar(&ratio, "ratio", 0.5, "Ratio");
  set.Var(&list, "item", "Items");
  // Entries come in order of names, not of definition. Only text defaults are quoted, and the
  // empty config and the zero timeout and wide show none. Both -k and -y stay on one line, while
  // -n does not because its kind lengthens the head.
  EXPECT_EQ(set.DefaultsText(),
            "  -auth-type string\n"
            "    \tType of authentication to use (none, basic, jwt) (default \"none\")\n"
            "  -bind string\n"
            "    \tBind HTTP address of a meta node (default \"localhost:8091\")\n"
            "  -bind-tls\n"
            "    \tUse TLS\n"
            "  -config string\n"
            "    \tConfig file path\n"
            "  -delay duration\n"
            "    \tDelay (default 1m0s)\n"
            "  -id uint\n"
            "    \tNode id (default 7)\n"
            "  -item value\n"
            "    \tItems (default a,b)\n"
            "  -k\tSkip certficate verification (ignored without -bind-tls)\n"
            "  -n int\n"
            "    \tCount (default 3)\n"
            "  -ratio float\n"
            "    \tRatio (default 0.5)\n"
            "  -timeout duration\n"
            "    \tTime-out\n"
            "  -wide int\n"
            "    \tWide\n"
            "    \tsecond line\n"
            "  -y\tAssume yes (default true)\n");
  io::StringWriter out;
  set.SetOutput(&out);
  set.PrintDefaults();
  EXPECT_EQ(out.str(), set.DefaultsText());
}

TEST(FlagSetTest, LookupAndVisit) {
  Options o;
  ASSERT_FALSE(o.set.Parse({"-v", "-s", "x", "a", "b"}));
  EXPECT_EQ(o.set.NFlag(), 2u);
  EXPECT_EQ(o.set.NArg(), 2u);
  EXPECT_EQ(o.set.Arg(1), "b");
  EXPECT_EQ(o.set.Arg(2), "");
  std::vector<std::string> seen;
  o.set.Visit([&](const Flag& f) { seen.push_back(f.name); });
  // The order is that of the names, although -v came first on the command line.
  EXPECT_EQ(seen, (Args{"s", "v"}));
  seen.clear();
  o.set.VisitAll([&](const Flag& f) { seen.push_back(f.name); });
  // Plain character order puts i64 before item, since 6 sorts before t.
  EXPECT_EQ(seen, (Args{"d", "f", "i64", "item", "n", "s", "u", "v"}));
  const Flag* s = o.set.Lookup("s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->value->String(), "x");
  // The default's text was taken at definition, so parsing x changes the value but not def_value.
  EXPECT_EQ(s->def_value, "");
  EXPECT_EQ(o.set.Lookup("nope"), nullptr);
}

void DefineTwice() {
  FlagSet set("cmd", ErrorHandling::kContinueOnError);
  bool a, b;
  set.BoolVar(&a, "a", false, "");
  // The second use of the name aborts the process even though the variable is a different one.
  set.BoolVar(&b, "a", false, "");
}

TEST(FlagSetDeathTest, RedefinitionIsABrokenInvariant) {
  EXPECT_DEATH(DefineTwice(), "cmd flag redefined: a");
}

}  // namespace
}  // namespace rivezara::flag
