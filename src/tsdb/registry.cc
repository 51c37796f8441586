/*
 * Keeps two process-wide tables of constructors, one for engines and one for index types, both
 * built from one template. The public functions reach their table through an accessor that creates
 * it on first call. Adding and listing take that table's mutex, so the names returned are a copy
 * taken at one moment.
 */
#include "tsdb/registry.h"

#include <map>
#include <mutex>

namespace rivezara::tsdb {

namespace {

// A map kept sorted by name; made empty on first use, so registration from any static
// initialiser finds it ready.
template <class Func>
class Registry {
 public:
  explicit Registry(std::string_view kind) : kind_(kind) {}

  void Add(std::string_view name, Func fn) {
    std::lock_guard lock(mu_);
    // emplace leaves an existing entry untouched and reports false, so a duplicate never replaces
    // the first constructor.
    if (!funcs_.emplace(std::string(name), std::move(fn)).second) {
      errors::Panic(fmt::format("{} already registered: {}", kind_, name));
    }
  }

  std::vector<std::string> Names() {
    std::lock_guard lock(mu_);
    std::vector<std::string> names;
    names.reserve(funcs_.size());
    for (const auto& [name, fn] : funcs_) names.push_back(name);
    return names;
  }

 private:
  const std::string_view kind_;
  std::mutex mu_;
  std::map<std::string, Func, std::less<>> funcs_;
};

Registry<NewEngineFunc>& newEngineFuncs() {
  // Never freed, so code that runs during static destruction can still use it.
  static auto* r = new Registry<NewEngineFunc>("engine");
  return *r;
}

Registry<NewIndexFunc>& newIndexFuncs() {
  static auto* r = new Registry<NewIndexFunc>("index");
  return *r;
}

}  // namespace

void RegisterEngine(std::string_view name, NewEngineFunc fn) {
  newEngineFuncs().Add(name, std::move(fn));
}

void RegisterIndex(std::string_view name, NewIndexFunc fn) {
  newIndexFuncs().Add(name, std::move(fn));
}

std::vector<std::string> RegisteredEngines() { return newEngineFuncs().Names(); }

std::vector<std::string> RegisteredIndexes() { return newIndexFuncs().Names(); }

}  // namespace rivezara::tsdb
