#pragma once
// Category names and paths for the writers, each category read once per export.
#include <optional>
#include <string>
#include <unordered_map>

#include "store/database.hpp"

namespace pursly {

class CategoryNames {
 public:
  explicit CategoryNames(const Database& db) : db_(db) {}
  // The category's name, "Unknown" when it cannot be read.
  const std::string& name(Id id);
  // "{parent}:{child}" for a category with a parent (one level), its own name when the parent
  // cannot be read, "Unknown" when the category cannot be read.
  const std::string& path(Id id);

 private:
  const std::optional<Category>& category(Id id);

  const Database& db_;
  std::unordered_map<Id, std::optional<Category>> categories_;
  std::unordered_map<Id, std::string> names_;
  std::unordered_map<Id, std::string> paths_;
};

}  // namespace pursly
