/*
 * Writes a category as one string, icon and name joined by a tab, and takes such a string apart
 * again for display. Currency labels are built here too, in the order the exchange service lists
 * them.
 */
#include "widgets/category_combo_logic.hpp"

#include <fmt/format.h>

#include "services/exchange.hpp"

namespace pursly::category_combo {

std::string item_string(const Category& category, const TintIcon& tint) {
  if (!category.icon || category.icon->empty()) return category.name;
  std::string icon = *category.icon;
  // Calling an empty std::function would throw, so `tint` is tested as well; without it the icon
  // name goes in unchanged.
  if (category.color && !category.color->empty() && tint) icon = tint(icon, *category.color);
  return fmt::format("{}\t{}", icon, category.name);
}

std::vector<std::string> item_strings(const std::vector<Category>& categories, const TintIcon& tint) {
  std::vector<std::string> out;
  out.reserve(categories.size());
  for (const auto& c : categories) out.push_back(item_string(c, tint));
  return out;
}

ItemParts split_item(std::string_view item) {
  const auto tab = item.find('\t');
  if (tab == std::string_view::npos) return {std::nullopt, std::string(item)};
  // Later tabs stay in the label: "cart\tA\tB" gives icon "cart" and label "A\tB".
  return {std::string(item.substr(0, tab)), std::string(item.substr(tab + 1))};
}

}  // namespace pursly::category_combo

namespace pursly {

std::vector<std::string> currency_labels() {
  std::vector<std::string> out;
  for (const auto& c : ExchangeRateService::supported_currencies())
    out.push_back(fmt::format("{} - {}", c.code, c.name));
  return out;
}

}  // namespace pursly
