#pragma once
// What the wishlist page shows and accepts, free of widgets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"

namespace pursly {

class Database;

namespace wishlist {

// The purchased list shows this many items at most.
inline constexpr std::size_t kPurchasedShown = 10;

// "{:.2f} {}" of the wanted items' total (0 when the read fails).
std::string total_text(const Database& db, std::string_view currency);

// The tint of a priority's alert icon: high red, medium orange, none otherwise.
std::optional<std::string> priority_color(int priority);

// Wanted (false) or purchased (true) items; a failing read gives none. Purchased items are cut
// to the first kPurchasedShown.
std::vector<WishlistItem> load_items(const Database& db, bool purchased);

// The choices of the priority row, in order, and the priority of a chosen index.
inline constexpr const char* kPriorityChoices[] = {"Low", "Medium", "High"};
int priority_of_choice(unsigned index);

struct ItemForm {
  std::string name;
  double amount = 0.0;
  int priority = 1;
  std::optional<std::string> note;
  std::optional<std::string> url;
};
struct ItemFormResult {
  std::optional<ItemForm> form;
  std::string error;
};
ItemFormResult check_item_form(std::string_view name, std::string_view cost, unsigned priority_index,
                               std::string_view note, std::string_view url);

}  // namespace wishlist
}  // namespace pursly
