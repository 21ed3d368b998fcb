/*
 * Turns stored wishlist data into what the page shows, and form text into an ItemForm ready to be
 * stored. The read helpers catch database exceptions, so a failing read still gives the page
 * something to draw. check_item_form reports trouble through its result instead, which carries
 * either a form or an error message.
 */
#include "pages/wishlist/wishlist_logic.hpp"

#include <fmt/format.h>

#include "pages/goals/goals_logic.hpp"
#include "services/expr.hpp"
#include "store/database.hpp"
#include "util/text.hpp"

namespace pursly::wishlist {

std::string total_text(const Database& db, std::string_view currency) {
  double total = 0.0;
  try {
    total = db.get_wishlist_total();
  } catch (const std::exception&) {
  }
  return fmt::format("{:.2f} {}", total, currency);
}

std::optional<std::string> priority_color(int priority) {
  if (priority == 3) return std::string("#e74c3c");
  if (priority == 2) return std::string("#f39c12");
  return std::nullopt;
}

std::vector<WishlistItem> load_items(const Database& db, bool purchased) {
  std::vector<WishlistItem> items;
  try {
    items = db.list_wishlist(purchased);
  } catch (const std::exception&) {
    return {};
  }
  if (purchased && items.size() > kPurchasedShown) items.resize(kPurchasedShown);
  return items;
}

// The index counts kPriorityChoices from 0, so 0 (Low) gives 1 and 2 (High) gives 3; an index
// outside the list also gives 1.
int priority_of_choice(unsigned index) {
  if (index == 2) return 3;
  if (index == 1) return 2;
  return 1;
}

// The name is checked before the cost, so when both are wrong only the name is reported.
ItemFormResult check_item_form(std::string_view name, std::string_view cost, unsigned priority_index,
                               std::string_view note, std::string_view url) {
  const std::string_view trimmed = trim_ws(name);
  if (trimmed.empty()) return {std::nullopt, "Please enter an item name"};
  auto amount = goals::parse_positive_amount(cost);
  if (!amount) return {std::nullopt, amount_refusal(cost, "Please enter a valid amount")};
  ItemForm f;
  f.name = std::string(trimmed);
  f.amount = *amount;
  f.priority = priority_of_choice(priority_index);
  if (!note.empty()) f.note = std::string(note);
  if (!url.empty()) f.url = std::string(url);
  return {std::move(f), {}};
}

}  // namespace pursly::wishlist
