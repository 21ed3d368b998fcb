#pragma once
// The category, rule, template and subscription-category lists without widgets: colour texts,
// the drag-and-drop reorder, row texts and the icon search.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"
#include "store/database.hpp"
#include "widgets/category_combo_logic.hpp"

namespace pursly::settings {

// A colour as the colour button holds it: channels 0.0 to 1.0.
struct Rgb {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  bool operator==(const Rgb&) const = default;
};

// What the Add and Edit Category dialogs start with, and what a category without a colour gets.
inline constexpr Rgb kDefaultCategoryColor{0.204, 0.596, 0.859};
// What the Add Subscription Category dialog starts with.
inline constexpr std::string_view kDefaultSubscriptionColor = "#95a5a6";

// "#rrggbb" in lower case; each channel × 255, rounded half away from zero, clamped to 0..255.
std::string color_text(const Rgb& color);
// A stored colour read back for the colour button: leading '#' dropped, then exactly three hex
// pairs; anything else (none, another length, not hex) gives the default category colour.
Rgb stored_color(const std::optional<std::string>& stored);

// Drag and drop over one list: `dropped` taken out and put in at the target's position (counted
// before the removal), so a move down lands after the target and a move up before it. Nothing
// when there is nothing to change: a drop on itself, or either id not in the list.
std::optional<std::vector<Id>> reordered_ids(const std::vector<Id>& ids, Id dropped, Id target);

// The icon a row or preview shows: the tinted copy (`tint`) when there is an icon and a
// non-empty colour, the icon itself without a colour, nothing without an icon.
std::optional<std::string> shown_icon(const std::optional<std::string>& icon,
                                      const std::optional<std::string>& color,
                                      const category_combo::TintIcon& tint);

// Rule row title: If {field} contains "{pattern}" -> {category}.
std::string rule_title(std::string_view field, std::string_view pattern, std::string_view category_name);
// Rule row subtitle: "Rule #{id}".
std::string rule_subtitle(Id id);
// Template row subtitle: "{type} {amount with two decimals, or any} - {category}".
std::string template_subtitle(TransactionType type, std::optional<double> amount,
                              std::string_view category_name);

// The icon picker's filter: the icon's full name contains the lower-cased search text; an empty
// text matches every icon. `lowered_query` is the search text already lower-cased.
bool icon_matches(std::string_view icon_name, std::string_view lowered_query);
// Tooltip of an icon in the picker: the name without its "tabler-" prefix.
std::string icon_tooltip(std::string_view icon_name);

// Why a category cannot be deleted yet: "This category is used by 3 transactions and 1 budget
// and cannot be deleted until they are moved to another category."; nothing when no row refers to it.
std::optional<std::string> category_in_use_text(const Database::CategoryUses& uses);

}  // namespace pursly::settings
