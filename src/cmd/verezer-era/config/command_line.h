// Pieces of the command handlers' command lines: option sets with their usage printers,
// confirmation prompts and shard ids.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors/result.h"
#include "platform/flag/flag.h"
#include "platform/io/bufio.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::config {

// Whether a usage printer shows the defaults listing of the set's options.
enum class Listing { kShown, kHidden };

// A command's option set, which ends the process through Exit (status 2) on a parse
// problem or returns the problem; its output (the parser's lines and the defaults listing)
// is `err`. Its usage printer writes `head` on `out`, then (unless hidden) the defaults
// listing, then `tail` on `out`.
class OptionSet {
 public:
  OptionSet(std::string name, flag::ErrorHandling handling, io::Writer& out, io::Writer& err,
            std::string head, std::string tail = "", Listing listing = Listing::kShown);
  OptionSet(const OptionSet&) = delete;
  OptionSet& operator=(const OptionSet&) = delete;

  flag::FlagSet* operator->() { return &fs_; }
  const flag::FlagSet* operator->() const { return &fs_; }
  // Prints the usage, as the set does on a parse problem.
  void Usage() const;

 private:
  flag::FlagSet fs_;
  io::Writer& out_;
  std::string head_;
  std::string tail_;
  Listing listing_;
};

// The most bytes of one answer to a confirmation prompt, its line feed included.
inline constexpr size_t MaxAnswerBytes = 4096;

// One answer to a confirmation prompt: the line as read (up to and including a line feed,
// or to the end of input or a read failure), and whether it says yes: "y" once lower-cased
// and trimmed of white space.
struct Answer {
  std::string line;
  bool yes = false;
};

// The input that answers a command's prompts, one line each, in order.
class AnswerReader {
 public:
  explicit AnswerReader(io::Reader& in) : in_(in) {}

 private:
  friend Answer ReadAnswer(AnswerReader& in);
  io::BufferedReader in_;
  bool overrun_ = false;
};

// The next answer. One that runs past MaxAnswerBytes without a line feed says no, its
// `line` holding the bytes read, and so does every later answer of the reader, with an
// empty line: the rest of the input is never read, so an endless one (/dev/zero) or a
// mistake pasted at a prompt confirms nothing.
Answer ReadAnswer(AnswerReader& in);

// A shard id of the command line: an unsigned 64-bit decimal number, nothing else.
// Failures read "parsing "<text>": invalid syntax" or "... value out of range".
errors::Result<uint64_t> ParseShardID(const std::string& text);

}  // namespace rivezara::cmd::verezer_era::config
