// Process entry of verezer-era.
#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "cmd/verezer-era/config/process.h"
#include "cmd/verezer-era/config/random.h"
#include "cmd/verezer-era/main.h"
#include "platform/io/fd.h"

int main(int argc, char** argv) {
  using namespace rivezara;
  // Goes in first, so that the allocations that follow are already covered.
  std::set_new_handler(cmd::verezer_era::config::OutOfMemory);
  // Must come before Run, whose commands may draw from the generator; the clock makes the sequence
  // vary from run to run.
  cmd::verezer_era::config::SeedRandom(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
  cmd::verezer_era::Main m{&io::Stdin(), &io::Stdout(), &io::Stderr()};
  // The program's name is left out, so args begins with the first real argument.
  std::vector<std::string> args(argv + 1, argv + argc);
  errors::Error e = m.Run(args);
  if (e) {
    (void)io::Stderr().Write(cmd::verezer_era::ErrorLine(e));
    cmd::verezer_era::ExitProcess(1);
  }
  cmd::verezer_era::ExitProcess(0);
}
