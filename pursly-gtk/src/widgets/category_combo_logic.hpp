#pragma once
// Item strings of the category and currency choosers. No widgets here.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"

namespace pursly::category_combo {

// Gives the name of an icon drawn in a colour (the tinted copy), or the icon name itself.
using TintIcon = std::function<std::string(const std::string& icon, const std::string& color)>;

// "{icon}\t{name}" for a category with an icon (the icon tinted when the category has a
// colour), the bare name for one without.
std::string item_string(const Category& category, const TintIcon& tint);
std::vector<std::string> item_strings(const std::vector<Category>& categories, const TintIcon& tint);

// An item string taken apart at its first tab: the icon before it (none without a tab) and
// the label after it.
struct ItemParts {
  std::optional<std::string> icon;
  std::string label;
  bool operator==(const ItemParts&) const = default;
};
ItemParts split_item(std::string_view item);

}  // namespace pursly::category_combo

namespace pursly {

// "{code} - {name}" for every supported currency, in the list's order; a dropdown's position
// maps back to the same position of ExchangeRateService::supported_currencies.
std::vector<std::string> currency_labels();

}  // namespace pursly
