// Runs a program as a child process with given standard input and environment, and
// collects its standard output, standard error and exit status.
#pragma once

#include <sys/resource.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rivezara::tests {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;               // exit status, or 128 + signal number
  long peak_rss_kib = 0;         // the child's largest resident set
  double user_s = 0, sys_s = 0;  // the child's CPU time, in seconds
};

struct ProcessOptions {
  std::string stdin_text;
  // When set, the child reads its standard input from this file instead (/dev/zero, say).
  std::string stdin_path;
  // Set in the child's environment on top of the parent's; an empty value unsets.
  std::map<std::string, std::string> env;
  int timeout_ms = 30000;  // the child is killed after this
  // Resource limits (RLIMIT_AS, say, and the soft and hard value) set in the child before
  // it starts the program.
  std::vector<std::pair<int, rlim_t>> limits;
};

ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// The release or test binary that ctest names in RZ_VEREZER_ERA.
std::string VerezerEraPath();

// Shorthand: runs the tool with `args`.
ProcessResult RunTool(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace rivezara::tests
