// Searches of the catalogue's lists, which keep creation order and are searched from the
// front for the first record bearing a name (private to the package).
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace rivezara::services::meta {

// The first element of `list` whose Name is `name`, or null.
template <class T>
T* FindByName(std::vector<T>& list, std::string_view name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& x) { return x.Name == name; });
  return it == list.end() ? nullptr : &*it;
}

// Removes the first element whose Name is `name`; whether there was one.
template <class T>
bool EraseByName(std::vector<T>& list, std::string_view name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& x) { return x.Name == name; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace rivezara::services::meta
