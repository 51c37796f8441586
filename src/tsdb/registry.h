// The registries of storage engines and index types, by name. No engine or index type of this
// system registers itself, so both stay empty and Config::Validate refuses every engine.
//
// Registration belongs to start-up: an engine or index package registers its constructor once,
// from a static initialiser or before other threads use the registries. Afterwards the
// registries are only read, from any number of threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tsdb/engine.h"

namespace rivezara::tsdb {

// Adds a constructor under `name`. A name registered before is a programming error that stops
// the process with "engine already registered: <name>" ("index already registered: <name>").
void RegisterEngine(std::string_view name, NewEngineFunc fn);
void RegisterIndex(std::string_view name, NewIndexFunc fn);

// The registered names, ascending by bytes.
std::vector<std::string> RegisteredEngines();
std::vector<std::string> RegisteredIndexes();

}  // namespace rivezara::tsdb
