/*
 * Looks categories up on demand and remembers every outcome, so repeated ids cost no further
 * database reads. The name and path lookups share the cached categories, and each keeps its
 * finished text in a map of its own.
 */
#include "io/category_names.hpp"

#include <fmt/format.h>

namespace pursly {

const std::optional<Category>& CategoryNames::category(Id id) {
  auto it = categories_.find(id);
  if (it != categories_.end()) return it->second;
  std::optional<Category> c;
  try {
    c = db_.get_category(id);
  } catch (const DatabaseError&) {
    // an unreadable category prints as "Unknown"
  }
  return categories_.emplace(id, std::move(c)).first->second;
}

const std::string& CategoryNames::name(Id id) {
  auto it = names_.find(id);
  if (it != names_.end()) return it->second;
  const auto& c = category(id);
  return names_.emplace(id, c ? c->name : std::string("Unknown")).first->second;
}

const std::string& CategoryNames::path(Id id) {
  auto it = paths_.find(id);
  if (it != paths_.end()) return it->second;
  std::string text = "Unknown";
  if (const auto& c = category(id)) {
    text = c->name;
    if (c->parent_id) {
      // Looking up the parent may add to the map while `c` is in use; unordered_map keeps
      // references to its elements valid when it grows.
      if (const auto& parent = category(*c->parent_id)) text = fmt::format("{}:{}", parent->name, c->name);
    }
  }
  return paths_.emplace(id, std::move(text)).first->second;
}

}  // namespace pursly
