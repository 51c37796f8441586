// Option sets: the command line's options of one command, their parsing, the parser's
// messages and the defaults listing.
//
// Options are written "-name", "--name", "-name=value" or "-name value"; a flag (bool
// option) never takes the next argument but accepts "=" and one of 1, t, T, TRUE, true,
// True, 0, f, F, FALSE, false, False. Parsing stops before the first argument that does not
// begin with "-" or is "-" alone, and after "--", which is consumed. The remaining
// arguments are Args().
//
// A parse problem writes one line to Output() ("flag provided but not defined: -x",
// "flag needs an argument: -x", "invalid value "v" for flag -x: <cause>", "invalid boolean
// value "v" for -x: <cause>", "bad flag syntax: <arg>") and then calls the usage printer;
// "-h" or "-help", when not defined, call only the usage printer and give ErrHelp
// ("flag: help requested"). With kExitOnError the set then ends the process with status 2;
// with kContinueOnError Parse returns the error.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/io/io.h"
#include "platform/time/duration.h"

namespace rivezara::flag {

using errors::Error;

// "flag: help requested".
extern const Error ErrHelp;

// An option's value: parsed by Set, printed by String (the defaults listing shows the
// text String gives right after the option is defined).
class Value {
 public:
  virtual ~Value() = default;
  virtual std::string String() const = 0;
  virtual Error Set(std::string_view text) = 0;
  // The word of the defaults listing after the name: "string", "int", "uint", "duration",
  // "float", "value", or empty for flags.
  virtual std::string_view Kind() const { return "value"; }
  // String() of the kind's zero value: a default with this text is not listed.
  virtual std::string ZeroText() const { return ""; }
  virtual bool IsBool() const { return false; }
};

struct Flag {
  std::string name;
  std::string usage;
  Value* value;
  std::string def_value;  // String() of the value when it was defined
};

enum class ErrorHandling { kContinueOnError, kExitOnError };

class FlagSet {
 public:
  FlagSet(std::string name, ErrorHandling handling);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Defining options: each stores `def` into the variable, which Parse then sets. Integers
  // take decimal, 0x, 0o, 0b or leading-0 octal text with underscores between digits, and
  // fail beyond the variable's range; floats take decimal or 0x...p text, inf and nan. A
  // name defined twice is a broken invariant (the process aborts).
  void StringVar(std::string* p, std::string_view name, std::string def, std::string usage);
  void BoolVar(bool* p, std::string_view name, bool def, std::string usage);
  void IntVar(int* p, std::string_view name, int def, std::string usage);
  void Int64Var(int64_t* p, std::string_view name, int64_t def, std::string usage);
  void UintVar(uint64_t* p, std::string_view name, uint64_t def, std::string usage);
  void DurationVar(time::Duration* p, std::string_view name, time::Duration def, std::string usage);
  void FloatVar(double* p, std::string_view name, double def, std::string usage);
  // A value of the caller's own kind; it must outlive the set.
  void Var(Value* value, std::string_view name, std::string usage);

  // Parses `args` (the arguments after the command word or program name).
  Error Parse(const std::vector<std::string>& args);

  bool Parsed() const { return parsed_; }
  const std::vector<std::string>& Args() const { return args_; }
  size_t NArg() const { return args_.size(); }
  // The i-th remaining argument, or empty when there is none.
  std::string Arg(size_t i) const { return i < args_.size() ? args_[i] : std::string(); }
  // The number of options that were set by Parse.
  size_t NFlag() const { return actual_.size(); }

  const Flag* Lookup(std::string_view name) const;
  // Options in order of their names: every defined one, or only those that were set.
  void VisitAll(const std::function<void(const Flag&)>& fn) const;
  void Visit(const std::function<void(const Flag&)>& fn) const;

  const std::string& Name() const { return name_; }
  // Where the parser's lines and the defaults listing go; standard error unless set. The
  // writer must outlive the set.
  io::Writer& Output() const;
  void SetOutput(io::Writer* w) { output_ = w; }
  // The usage printer; by default "Usage of <name>:" (or "Usage:") and the defaults listing.
  void SetUsage(std::function<void()> usage) { usage_ = std::move(usage); }
  // How kExitOnError ends the process (std::exit by default); tests observe the status.
  // When the function returns, Parse returns the error.
  void SetExit(std::function<void(int)> exit) { exit_ = std::move(exit); }

  // The defaults listing: for each option in order of names, "  -name", a blank and the
  // kind for options that take a value, then a tab and the usage for single-letter flags,
  // otherwise "\n    \t" and the usage (its line feeds followed by four blanks and a tab),
  // then " (default "x")" for text options or " (default x)" for others when the default
  // is not the kind's zero value, and a line feed.
  void PrintDefaults() const;
  std::string DefaultsText() const;

 private:
  template <class V, class T>
  void DefineBuiltin(T* p, std::string_view name, T def, std::string usage);
  void Define(std::unique_ptr<Value> owned, Value* value, std::string_view name, std::string usage);
  // Parses one option at the front of the arguments: true when it did.
  bool ParseOne(std::vector<std::string>::const_iterator& it,
                std::vector<std::string>::const_iterator end, Error& err);
  Error Fail(std::string message);
  void Usage() const;

  std::string name_;
  ErrorHandling handling_;
  std::map<std::string, Flag, std::less<>> formal_;
  std::map<std::string, const Flag*, std::less<>> actual_;
  std::vector<std::unique_ptr<Value>> owned_;
  std::vector<std::string> args_;
  bool parsed_ = false;
  io::Writer* output_ = nullptr;
  std::function<void()> usage_;
  std::function<void(int)> exit_;
};

}  // namespace rivezara::flag
