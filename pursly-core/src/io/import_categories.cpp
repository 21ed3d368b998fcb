/*
 * Looks a category up in the import session and adds it when missing; a path is filed parent
 * first, because the child's lookup needs the parent's id.
 */
#include "io/import_categories.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace pursly {

Id file_category(ImportSession& session, TransactionType type, std::optional<Id> parent, std::string_view name) {
  int last_order = -1;
  for (const auto& c : session.categories(type)) {
    if (c.name == name && c.parent_id == parent) return c.id;
    // Counts every parent's categories, not just siblings; starting from -1, the first of a type
    // gets 0.
    last_order = std::max(last_order, c.sort_order);
  }
  NewCategory n;
  n.name = std::string(name);
  n.transaction_type = type;
  // At the maximum the order is shared, since adding one would overflow.
  n.sort_order = last_order == std::numeric_limits<int>::max() ? last_order : last_order + 1;
  n.parent_id = parent;
  return session.add_category(n);
}

Id file_category_path(ImportSession& session, TransactionType type, std::string_view path) {
  const auto colon = path.find(':');
  // "Food:" and ":Food" stay whole as top-level names; "A:B:C" becomes "B:C" under "A".
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == path.size())
    return file_category(session, type, std::nullopt, path);
  const Id parent = file_category(session, type, std::nullopt, path.substr(0, colon));
  return file_category(session, type, parent, path.substr(colon + 1));
}

}  // namespace pursly
