// What the command handlers share of the process: how it ends, the listing of the global
// options, and a sink for output that nobody reads.
#pragma once

#include "platform/flag/flag.h"
#include "platform/io/io.h"

namespace rivezara::cmd::verezer_era::config {

// Ends the process at once with `status`. The standard streams are unbuffered, and the
// threads that clients start must not be torn down by static destructors.
[[noreturn]] void Exit(int status);

// The process-wide option set of the global options, registered by the entry point, so
// that commands with sub-commands can list the global options in their usage.
void SetGlobalOptions(const flag::FlagSet* options);
// The defaults listing of the global options on that set's output; nothing before the
// entry point registered them.
void PrintGlobalDefaults();

// What the process does when memory runs out, installed by the entry point as the
// new-handler: writes the one line "verezer-era: out of memory" on standard error and ends
// with status 1, where an allocation failure would otherwise abort. It allocates nothing.
// (AddressSanitizer's allocator never calls a new-handler.)
[[noreturn]] void OutOfMemory();

// A writer that accepts everything and keeps nothing.
io::Writer& Discard();

}  // namespace rivezara::cmd::verezer_era::config
