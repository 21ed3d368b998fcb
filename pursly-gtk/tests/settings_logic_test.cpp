// Preference rows without widgets: stored value to item, item to stored value, labels, and reads
// from a real database.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "pages/settings/settings_logic.hpp"
#include "support/temp_db.hpp"

namespace pursly {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;
// GTK lists report this position, the largest unsigned value, when nothing is selected, so the
// lookups from item to value must accept it without using it as an index.
constexpr unsigned kNoSelection = std::numeric_limits<unsigned>::max();

// The secondary list starts with "None", so a matched code sits one place further down than in the
// base list: "eur" gives 1 and 2. Anything unmatched gives 0 in both, which reads as USD in one
// and as no currency in the other. Case is ignored but blanks are not trimmed, so " EUR" does not
// match.
TEST(SettingsCurrency, StoredCodeSelectsIgnoringAsciiCase) {
  struct Case {
    Opt stored;
    unsigned base;
    unsigned secondary;
  } cases[] = {
      {nullopt, 0, 0}, {"USD", 0, 1},   {"eur", 1, 2},  {"Gbp", 2, 3},
      {"XYZ", 0, 0},   {"", 0, 0},      {"IDR", 29, 30}, {" EUR", 0, 0},
  };
  for (const auto& c : cases) {
    // The failure text keeps a missing value apart from a stored empty string, which would
    // otherwise print alike.
    EXPECT_EQ(settings::base_currency_index(c.stored), c.base) << c.stored.value_or("<absent>");
    EXPECT_EQ(settings::secondary_currency_index(c.stored), c.secondary) << c.stored.value_or("<absent>");
  }
}

TEST(SettingsCurrency, ItemsMapBackToUpperCaseCodes) {
  EXPECT_EQ(settings::base_currency_for(0), "USD");
  EXPECT_EQ(settings::base_currency_for(1), "EUR");
  EXPECT_EQ(settings::base_currency_for(29), "IDR");
  // With thirty codes the positions run from 0 to 29. Position 30 has no code, and the base lookup
  // answers nullopt so that a caller can tell there is nothing to store.
  EXPECT_EQ(settings::base_currency_for(30), nullopt);
  EXPECT_EQ(settings::base_currency_for(kNoSelection), nullopt);

  EXPECT_EQ(settings::secondary_currency_for(0), "");
  EXPECT_EQ(settings::secondary_currency_for(1), "USD");
  EXPECT_EQ(settings::secondary_currency_for(30), "IDR");
  // "None" makes this list 31 long, so 30 is still IDR and 31 is the first position past the end.
  // Here the answer is an empty string, the same value that "None" stores.
  EXPECT_EQ(settings::secondary_currency_for(31), "");
  EXPECT_EQ(settings::secondary_currency_for(kNoSelection), "");

  const auto labels = settings::secondary_currency_labels();
  // Stops the test on a wrong size, because labels[30] below would read past the end of a shorter
  // list.
  ASSERT_EQ(labels.size(), 31u);
  EXPECT_EQ(labels[0], "None");
  EXPECT_EQ(labels[1], "USD - US Dollar");
  EXPECT_EQ(labels[30], "IDR - Indonesian Rupiah");
  EXPECT_EQ(settings::currency_codes().size(), 30u);

  EXPECT_EQ(settings::secondary_currency_toast(""), "Secondary currency cleared");
  EXPECT_EQ(settings::secondary_currency_toast("EUR"), "Secondary currency set to EUR");
}

// Unlike the currency codes, these values are compared with case: "Dark", "DMY" and "Weekly" give
// item 0, the default. Positions without an item map back to that same default.
TEST(SettingsChoices, ExactMatchesOnlyAndDefaults) {
  EXPECT_EQ(settings::theme_index(nullopt), 0u);
  EXPECT_EQ(settings::theme_index("light"), 1u);
  EXPECT_EQ(settings::theme_index("dark"), 2u);
  EXPECT_EQ(settings::theme_index("Dark"), 0u);
  EXPECT_EQ(settings::theme_for(1), "light");
  EXPECT_EQ(settings::theme_for(2), "dark");
  EXPECT_EQ(settings::theme_for(kNoSelection), "system");

  EXPECT_EQ(settings::date_format_index("dmy"), 1u);
  EXPECT_EQ(settings::date_format_index("mdy"), 2u);
  EXPECT_EQ(settings::date_format_index("DMY"), 0u);
  EXPECT_EQ(settings::date_format_for(1), "dmy");
  EXPECT_EQ(settings::date_format_for(2), "mdy");
  EXPECT_EQ(settings::date_format_for(7), "ymd");

  EXPECT_EQ(settings::budget_period_index("weekly"), 1u);
  EXPECT_EQ(settings::budget_period_index("biweekly"), 2u);
  EXPECT_EQ(settings::budget_period_index("Weekly"), 0u);
  EXPECT_EQ(settings::budget_period_for(1), "weekly");
  EXPECT_EQ(settings::budget_period_for(2), "biweekly");
  EXPECT_EQ(settings::budget_period_for(kNoSelection), "monthly");
  EXPECT_TRUE(settings::period_uses_week_start("weekly"));
  EXPECT_TRUE(settings::period_uses_week_start("biweekly"));
  EXPECT_FALSE(settings::period_uses_week_start("monthly"));
  // Agrees with budget_period_index, which shows "Weekly" as monthly, so the week start stays out
  // of use for it.
  EXPECT_FALSE(settings::period_uses_week_start("Weekly"));

  EXPECT_EQ(settings::week_start_index(nullopt), 0u);
  EXPECT_EQ(settings::week_start_index("sunday"), 6u);
  EXPECT_EQ(settings::week_start_index("Friday"), 0u);
  EXPECT_EQ(settings::week_start_for(4), "friday");
  EXPECT_EQ(settings::week_start_for(6), "sunday");
  EXPECT_EQ(settings::week_start_for(7), "monday");
  EXPECT_EQ(settings::week_start_for(kNoSelection), "monday");
}

// The two flags differ when nothing is stored: budget notifications are off, recurring ones on.
// Once a value is stored, "1" means on, and "true" counts as off for both.
TEST(SettingsChoices, NotificationFlags) {
  EXPECT_FALSE(settings::budget_notifications_on(nullopt));
  EXPECT_TRUE(settings::budget_notifications_on("1"));
  EXPECT_FALSE(settings::budget_notifications_on("true"));
  EXPECT_TRUE(settings::notify_recurring_on(nullopt));
  EXPECT_TRUE(settings::notify_recurring_on("1"));
  EXPECT_FALSE(settings::notify_recurring_on("0"));
  EXPECT_FALSE(settings::notify_recurring_on("true"));
  EXPECT_EQ(settings::flag_value(true), "1");
  EXPECT_EQ(settings::flag_value(false), "0");
}

TEST(SettingsChoices, DateFormatLabelsShowTheDay) {
  // Day 21 cannot be a month, so a swapped day and month would show in the text.
  const Date day{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{21}};
  const std::vector<std::string> expected{"2026-12-21 (YYYY-MM-DD)", "21/12/2026 (DD/MM/YYYY)",
                                          "12/21/2026 (MM/DD/YYYY)"};
  EXPECT_EQ(settings::date_format_labels(day), expected);
  // A one-digit day and month show the zero padding: 5 March becomes 05/03.
  const Date early{std::chrono::year{2027}, std::chrono::month{3}, std::chrono::day{5}};
  EXPECT_EQ(settings::date_format_labels(early)[1], "05/03/2027 (DD/MM/YYYY)");
}

class SettingsReadTest : public test::TempDb {};

TEST_F(SettingsReadTest, AbsentAndFailedReadsLookTheSame) {
  EXPECT_EQ(settings::read_setting(*db_, "theme"), nullopt);
  db_->set_setting("theme", "dark");
  db_->set_setting("secondary_currency", "");
  EXPECT_EQ(settings::read_setting(*db_, "theme"), "dark");
  // A stored empty string comes back as such and not as nullopt; a cleared secondary currency
  // relies on that difference.
  EXPECT_EQ(settings::read_setting(*db_, "secondary_currency"), "");
  // Without its table the next read fails inside the database, and read_setting must turn that
  // into nullopt.
  db_->execute_raw("DROP TABLE settings");
  EXPECT_EQ(settings::read_setting(*db_, "theme"), nullopt);
}

}  // namespace
}  // namespace pursly
