// The command-line program: global options, the optional meta node configuration file,
// dispatch of one command word, and the process's exit status.
#pragma once

#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era {

struct Main {
  io::Reader* Stdin;
  io::Writer* Stdout;
  io::Writer* Stderr;

  // Parses the global options, applies -config, runs the handler of the first free
  // argument and returns its error prefixed with the command word. Option problems, a bad
  // -auth-type and a missing or unknown word end the process themselves.
  errors::Error Run(const std::vector<std::string>& args);
};

// The line that ends a failed run on standard error: the error's text with its control
// characters, line separators and bidirectional formatting characters escaped as in log
// entries, so that a node's words quoted in it can neither start a line of their own, nor
// reach the terminal as codes, nor show in another order, then a line feed. A line feed
// that ends the text itself, as some commands' messages do, stays as it is.
std::string ErrorLine(const errors::Error& e);

// Ends the process at once: the streams are unbuffered, and threads that clients may have
// started must not be torn down by static destructors.
[[noreturn]] void ExitProcess(int status);

}  // namespace rivezara::cmd::verezer_era
