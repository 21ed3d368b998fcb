/*
 * Turns category, rule and template data into the texts, colours and list orders that the settings
 * rows show, and keeps no state between calls. Colours go both ways: color_text writes three
 * channels as text through channel_byte, and stored_color reads such text back through hex_value.
 * Where a function returns an empty optional, the caller has nothing to show or to change.
 */
#include "pages/settings/settings_categories_logic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "theme/icon_theme.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly::settings {

namespace {

int channel_byte(double channel) {
  // std::round rounds halves away from zero; NaN counts as 0.
  if (std::isnan(channel)) return 0;
  return static_cast<int>(std::clamp(std::round(channel * 255.0), 0.0, 255.0));
}

// The -1 for any other character is not tested in stored_color, which relies on
// normalize_hex_color to let only hex digits through.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The default category colour {0.204, 0.596, 0.859} gives the bytes 52, 152 and 219, so "#3498db".
std::string color_text(const Rgb& color) {
  return fmt::format("#{:02x}{:02x}{:02x}", channel_byte(color.red), channel_byte(color.green),
                     channel_byte(color.blue));
}

Rgb stored_color(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultCategoryColor;
  const auto hex = normalize_hex_color(*stored);
  if (!hex) return kDefaultCategoryColor;
  // Joins the digits at i and i + 1: "ff" is 15 * 16 + 15 = 255 and gives 1.0. The offsets 0, 2
  // and 4 below need the text without its '#'.
  auto byte = [&](std::size_t i) { return (hex_value((*hex)[i]) * 16 + hex_value((*hex)[i + 1])) / 255.0; };
  return {byte(0), byte(2), byte(4)};
}

std::optional<std::vector<Id>> reordered_ids(const std::vector<Id>& ids, Id dropped, Id target) {
  if (dropped == target) return std::nullopt;
  const auto from = std::find(ids.begin(), ids.end(), dropped);
  const auto to = std::find(ids.begin(), ids.end(), target);
  if (from == ids.end() || to == ids.end()) return std::nullopt;
  const auto i = static_cast<std::size_t>(from - ids.begin());
  const auto j = static_cast<std::size_t>(to - ids.begin());
  std::vector<Id> out = ids;
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
  // j still counts from before the removal. In {1, 2, 3, 4}, 1 dropped on 3 gives {2, 3, 1, 4},
  // and 4 dropped on 2 gives {1, 4, 2, 3}. With the last item as target, j equals the shortened
  // size, so the insert is at end(), which is valid.
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(j), dropped);
  return out;
}

std::optional<std::string> shown_icon(const std::optional<std::string>& icon,
                                      const std::optional<std::string>& color,
                                      const category_combo::TintIcon& tint) {
  if (!icon) return std::nullopt;
  // Without a tint function the plain icon is shown, even when a colour is stored.
  if (color && !color->empty() && tint) return tint(*icon, *color);
  return *icon;
}

std::string rule_title(std::string_view field, std::string_view pattern, std::string_view category_name) {
  return fmt::format("If {} contains \"{}\" -> {}", field, pattern, category_name);
}

std::string rule_subtitle(Id id) {
  return fmt::format("Rule #{}", id);
}

std::string template_subtitle(TransactionType type, std::optional<double> amount,
                              std::string_view category_name) {
  // A stored amount of 0 reads "0.00"; "any" stands for no amount at all.
  const std::string amount_text = amount ? fmt::format("{:.2f}", *amount) : std::string("any");
  return fmt::format("{} {} - {}", to_db_str(type), amount_text, category_name);
}

bool icon_matches(std::string_view icon_name, std::string_view lowered_query) {
  if (lowered_query.empty()) return true;
  // Icon names are lower-case ASCII already (see is_valid_icon_name); others are lowered here.
  std::string name(icon_name);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return name.find(lowered_query) != std::string::npos;
}

std::string icon_tooltip(std::string_view icon_name) {
  constexpr std::string_view kPrefix = "tabler-";
  if (icon_name.starts_with(kPrefix)) icon_name.remove_prefix(kPrefix.size());
  return std::string(icon_name);
}

std::optional<std::string> category_in_use_text(const Database::CategoryUses& uses) {
  const std::pair<std::int64_t, const char*> counts[] = {
      {uses.transactions, "transaction"},
      {uses.split_lines, "split line"},
      {uses.budgets, "budget"},
      {uses.recurring, "recurring transaction"},
      {uses.templates, "template"},
      {uses.rules, "rule"},
      {uses.wishlist_items, "wishlist item"},
      {uses.subcategories, "subcategory"},
  };
  std::vector<std::string> parts;
  for (const auto& [n, noun] : counts) {
    if (n <= 0) continue;
    const std::string_view word(noun);
    // Three of "subcategory" become "3 subcategories", while a single one keeps its noun
    // unchanged.
    const bool y_plural = n != 1 && word.back() == 'y';
    parts.push_back(fmt::format("{} {}{}", format_count(n), y_plural ? word.substr(0, word.size() - 1) : word,
                                n == 1 ? "" : (y_plural ? "ies" : "s")));
  }
  if (parts.empty()) return std::nullopt;
  // The last part is set aside so that "and" stands before it: one template, two rules and three
  // subcategories read "1 template, 2 rules and 3 subcategories".
  std::string list = parts.back();
  if (parts.size() > 1) {
    parts.pop_back();
    list = fmt::format("{} and {}", join(parts, ", "), list);
  }
  return fmt::format("This category is used by {} and cannot be deleted until {} moved to another category.",
                     list, uses.total() == 1 ? "it is" : "they are");
}

}  // namespace pursly::settings
