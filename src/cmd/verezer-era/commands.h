// The command words: one table read by both the dispatcher and the usage printer.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/verezer-era/config/config.h"
#include "platform/errors/errors.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era {

// What a handler is made from: a copy of the command configuration and the process's
// standard streams.
struct Invocation {
  config::Config config;
  io::Reader* in;
  io::Writer* out;
  io::Writer* err;
};

struct CommandWord {
  std::string_view word;
  std::string_view description;
  errors::Error (*run)(const Invocation& inv, const std::vector<std::string>& args);
};

// The words in the order of the usage text.
std::span<const CommandWord> Commands();

// Makes a handler of type T (habit: configuration copied, standard streams set, input only
// for handlers that read it) and runs it on the arguments after the command word.
template <class T>
errors::Error RunCommand(const Invocation& inv, const std::vector<std::string>& args) {
  T cmd;
  cmd.c = inv.config;
  cmd.Stdout = inv.out;
  cmd.Stderr = inv.err;
  if constexpr (requires { cmd.Stdin; }) cmd.Stdin = inv.in;
  return cmd.Run(args);
}

}  // namespace rivezara::cmd::verezer_era
