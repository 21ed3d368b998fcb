/*
 * Checks the key-value settings of a fresh database through the TempDb fixture, which gives each
 * test its own file. Typed getters turn stored text into a pattern or enum and fall back to a
 * default when the row is absent or its text is not recognised.
 */
#include <gtest/gtest.h>

#include "support/temp_db.hpp"

namespace pursly {
namespace {

class Settings : public test::TempDb {};

TEST_F(Settings, EmptyTableGivesDefaults) {
  EXPECT_EQ(db_->get_date_format_string(), "%Y-%m-%d");
  EXPECT_EQ(db_->get_budget_cycle_mode(), BudgetCycleMode::Calendar);
  EXPECT_EQ(db_->base_currency(), "USD");
  EXPECT_EQ(db_->get_setting("window_width"), std::nullopt);
}

TEST_F(Settings, WritingTwiceKeepsTheSecondValue) {
  db_->set_setting("theme", "dark");
  db_->set_setting("theme", "light");
  EXPECT_EQ(db_->get_setting("theme"), "light");
  // The row count shows that the second write replaced the first instead of adding a row that a
  // read might hide.
  EXPECT_EQ(count_rows("settings"), 1);
}

TEST_F(Settings, DateFormatAndCycleModeReadExactValuesOnly) {
  struct Case { const char* value; const char* pattern; };
  // Matching is case-sensitive: "DMY" and the empty string both give the default year-first
  // pattern.
  for (auto c : {Case{"dmy", "%d/%m/%Y"}, Case{"mdy", "%m/%d/%Y"}, Case{"ymd", "%Y-%m-%d"},
                 Case{"DMY", "%Y-%m-%d"}, Case{"", "%Y-%m-%d"}}) {
    db_->set_setting("date_format", c.value);
    EXPECT_EQ(db_->get_date_format_string(), c.pattern) << c.value;
  }
  struct Mode { const char* value; BudgetCycleMode mode; };
  for (auto m : {Mode{"payday", BudgetCycleMode::Payday}, Mode{"rolling", BudgetCycleMode::Rolling},
                 Mode{"Payday", BudgetCycleMode::Calendar}, Mode{"calendar", BudgetCycleMode::Calendar}}) {
    db_->set_setting("budget_cycle_mode", m.value);
    EXPECT_EQ(db_->get_budget_cycle_mode(), m.mode) << m.value;
  }
}

TEST_F(Settings, ValuesAreStoredLiterally) {
  const std::string tricky = "a'b\"c%_ ; DROP TABLE settings; -- 😀 שלום";
  db_->set_setting(tricky, tricky);
  EXPECT_EQ(db_->get_setting(tricky), tricky);
}

}  // namespace
}  // namespace pursly
