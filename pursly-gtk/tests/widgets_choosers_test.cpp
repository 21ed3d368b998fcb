// Date row texts, category item strings and currency labels, without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/exchange.hpp"
#include "widgets/category_combo_logic.hpp"
#include "widgets/date_picker_logic.hpp"

namespace pursly {
namespace {

// Pins the string formats the choosers depend on. A date row takes only a real day written
// year-month-day and writes the same form back, a category item packs an optional icon name and a
// name around a tab, and a currency label joins code and name. The item cases cover both
// directions, building the string and cutting it again, so a change of separator has to be made on
// both sides.
TEST(DateRowText, OpensAtTheDayOfAValidTextOnly) {
  EXPECT_EQ(date_picker::initial_day("2026-03-15"), make_date(2026, 3, 15));
  EXPECT_EQ(date_picker::initial_day("2024-02-29"), make_date(2024, 2, 29));
  EXPECT_EQ(date_picker::initial_day("2026-02-29"), std::nullopt);  // no such day
  EXPECT_EQ(date_picker::initial_day(""), std::nullopt);
  EXPECT_EQ(date_picker::initial_day("15/03/2026"), std::nullopt);
  EXPECT_EQ(date_picker::initial_day("soon"), std::nullopt);
}

TEST(DateRowText, WritesPickedDaysZeroPadded) {
  EXPECT_EQ(date_picker::day_text(2026, 3, 5), "2026-03-05");
  EXPECT_EQ(date_picker::day_text(2026, 12, 31), "2026-12-31");
}

Category category(std::string name, std::optional<std::string> icon, std::optional<std::string> color) {
  Category c;
  c.name = std::move(name);
  c.icon = std::move(icon);
  c.color = std::move(color);
  return c;
}

TEST(CategoryItemStrings, TintOnlyWhenTheCategoryHasAColour) {
  std::vector<std::pair<std::string, std::string>> tinted;
  // Records its arguments and returns a recognisable name, which shows both when tinting is asked
  // for and that its result ends up in the item string.
  const category_combo::TintIcon tint = [&](const std::string& icon, const std::string& color) {
    tinted.emplace_back(icon, color);
    return icon + "-tinted";
  };
  // An empty string counts as absent: Food has an icon but an empty colour and stays untinted, and
  // Odd has a colour but an empty icon, so its item is the bare name without a tab.
  const std::vector<Category> cats = {
      category("Bills", "tabler-receipt", "#e74c3c"),
      category("Food", "tabler-receipt", ""),
      category("Gifts", "tabler-gift", std::nullopt),
      category("Misc", std::nullopt, "#e74c3c"),
      category("Odd", "", "#112233"),
  };
  EXPECT_EQ(category_combo::item_strings(cats, tint),
            (std::vector<std::string>{"tabler-receipt-tinted\tBills", "tabler-receipt\tFood",
                                      "tabler-gift\tGifts", "Misc", "Odd"}));
  // Only Bills has both an icon and a colour; Misc and Odd have a colour but nothing to tint.
  ASSERT_EQ(tinted.size(), 1u);
  EXPECT_EQ(tinted[0], (std::pair<std::string, std::string>{"tabler-receipt", "#e74c3c"}));
}

TEST(CategoryItemStrings, SplitAtTheFirstTabOnly) {
  using Parts = category_combo::ItemParts;
  EXPECT_EQ(category_combo::split_item("tabler-home\tRent"), (Parts{"tabler-home", "Rent"}));
  EXPECT_EQ(category_combo::split_item("Misc"), (Parts{std::nullopt, "Misc"}));
  EXPECT_EQ(category_combo::split_item("tabler-home\tA\tB"), (Parts{"tabler-home", "A\tB"}));
  // A name with a tab survives the round trip through its item string.
  const auto item = category_combo::item_string(category("Rent\tFlat", "tabler-home", std::nullopt), nullptr);
  // The category has no colour, so the null tint callback is not needed.
  EXPECT_EQ(category_combo::split_item(item), (Parts{"tabler-home", "Rent\tFlat"}));
}

TEST(CurrencyLabels, OnePerSupportedCurrencyInOrder) {
  const auto labels = currency_labels();
  const auto currencies = ExchangeRateService::supported_currencies();
  ASSERT_EQ(labels.size(), 30u);
  // The loop below uses one index for both lists, so their sizes have to agree first.
  ASSERT_EQ(labels.size(), currencies.size());
  EXPECT_EQ(labels.front(), "USD - US Dollar");
  for (std::size_t i = 0; i < labels.size(); ++i)
    EXPECT_EQ(labels[i], std::string(currencies[i].code) + " - " + std::string(currencies[i].name));
  EXPECT_EQ(labels.back().substr(0, 6), "IDR - ");
}

}  // namespace
}  // namespace pursly
