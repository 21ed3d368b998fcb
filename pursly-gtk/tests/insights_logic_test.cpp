// Insights page logic: counted texts, the two month streaks over a real database, badge icons and
// the recap rows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pages/insights/insights_logic.hpp"
#include "support/temp_db.hpp"
#include "util/dates.hpp"

namespace pursly {
namespace {

using namespace insights;

// Exactly 1 takes the bare unit. Every other count listed here gets an "s", including 0 and -1, so
// the rule tests for equality with 1 and not for size or absolute value.
TEST(InsightsText, CountsUseThePluralForEveryCountButOne) {
  const struct {
    long long count;
    const char* unit;
    const char* text;
  } cases[] = {{0, "day", "0 days"}, {1, "day", "1 day"}, {2, "day", "2 days"},
               {1, "month", "1 month"}, {24, "month", "24 months"}, {-1, "day", "-1 days"}};
  for (const auto& c : cases) EXPECT_EQ(count_text(c.count, c.unit), c.text) << c.count;
}

TEST(InsightsText, BadgeIconsByExactName) {
  EXPECT_EQ(badge_icon("First Transaction"), "tabler-sparkles");
  EXPECT_EQ(badge_icon("7-Day No-Spend"), "tabler-calendar-check");
  EXPECT_EQ(badge_icon("Year Under Budget"), "tabler-rosette-discount-check");
  EXPECT_EQ(badge_icon("Streak Champion"), "tabler-rocket");
  // Case and surrounding space matter; unknown names get the generic award.
  EXPECT_EQ(badge_icon("first transaction"), "tabler-award");
  EXPECT_EQ(badge_icon("Big Saver "), "tabler-award");
  EXPECT_EQ(badge_icon(""), "tabler-award");
}

// When there is no space the whole text comes back, so a bare date passes through unchanged and an
// empty text stays empty.
TEST(InsightsText, EarnedDateIsTheTextBeforeTheFirstSpace) {
  EXPECT_EQ(earned_date_text("2025-03-01 12:00:00"), "2025-03-01");
  EXPECT_EQ(earned_date_text("2025-03-01"), "2025-03-01");
  EXPECT_EQ(earned_date_text(""), "");
}

TEST(InsightsText, ChangeBadgeCutsTowardZeroAndColoursPastTenPercent) {
  const struct {
    std::optional<double> change;
    const char* text;
    std::vector<std::string> classes;
  } cases[] = {
      {10.4, "+10%", {"caption", "error"}},       {10.0, "+10%", {"caption", "dim-label"}},
      {-10.4, "-10%", {"caption", "success"}},    {-10.0, "-10%", {"caption", "dim-label"}},
      {0.0, "+0%", {"caption", "dim-label"}},     {250.0, "+250%", {"caption", "error"}},
      {std::nullopt, "new", {"caption", "dim-label"}},
      // 7.27 against 2104.81 is -99.65 %: something is left, so never -100 %.
      {(7.27 / 2104.81 - 1.0) * 100.0, "-99%", {"caption", "success"}},
      {10.9, "+10%", {"caption", "error"}},       {-0.4, "+0%", {"caption", "dim-label"}},
      {-100.0, "-100%", {"caption", "success"}},
  };
  for (const auto& c : cases) {
    const ChangeBadge b = change_badge(c.change);
    EXPECT_EQ(b.text, c.text) << c.text;
    EXPECT_EQ(b.classes, c.classes) << c.text;
  }
}

// The amount is printed with two decimals, rounded and not cut, unlike the percentage in the
// change badge. The icon turns to the warning triangle only strictly above zero; zero and negative
// values get the info icon.
TEST(InsightsText, AnomalyDeviationAndIcon) {
  EXPECT_EQ(deviation_text(12.345, "USD"), "Deviation: 12.35 USD");
  EXPECT_EQ(deviation_text(24849.44, "EUR"), "Deviation: 24849.44 EUR");
  EXPECT_EQ(deviation_text(0.0, "USD"), "Deviation: 0.00 USD");
  EXPECT_EQ(anomaly_icon(0.01), "tabler-alert-triangle");
  EXPECT_EQ(anomaly_icon(0.0), "tabler-info-circle");
  EXPECT_EQ(anomaly_icon(-3.0), "tabler-info-circle");
}

TEST(InsightsRecap, YearRowsSkipEmptyMonthsAndSignTheNet) {
  std::vector<MonthSummary> months;
  // All twelve months start at zero so that only the two filled in below have activity. The vector
  // is indexed from 0, so index 1 is February and index 6 is July.
  for (unsigned m = 1; m <= 12; ++m) months.push_back({month_key(2025, m), 0.0, 0.0});
  months[1] = {"2025-02", 1000.0, 250.5};
  months[6] = {"2025-07", 0.0, 80.0};
  const auto rows = year_recap_rows(2025, months);
  // One summary row plus February and July. ASSERT stops the test here on a wrong size, because
  // the indexing below would otherwise read past the end of the vector.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "2025 Summary");
  // The totals are sums over the months: expenses 250.50 + 80.00 = 330.50, net 1000.00 - 330.50 =
  // 669.50.
  EXPECT_EQ(rows[0].subtitle, "Income: 1000.00 | Expenses: 330.50 | Net: 669.50");
  EXPECT_EQ(rows[0].row_classes, std::vector<std::string>{"property"});
  EXPECT_FALSE(rows[0].suffix);
  EXPECT_EQ(rows[1].title, "2025-02");
  EXPECT_EQ(rows[1].subtitle, "In: 1000.00  Out: 250.50  Net: 749.50");
  EXPECT_EQ(rows[1].suffix, "+749.50");
  EXPECT_EQ(rows[1].suffix_classes, std::vector<std::string>{"success"});
  EXPECT_FALSE(rows[1].icon);
  // July has spending but no income and still gets a row; a month is left out only when it has
  // neither.
  EXPECT_EQ(rows[2].suffix, "-80.00");
  EXPECT_EQ(rows[2].suffix_classes, std::vector<std::string>{"error"});
}

TEST(InsightsRecap, MonthRowsShowShareChangeAndIconFallback) {
  MonthlyRecap recap;
  recap.total_income = 2000.0;
  recap.total_expense = 400.0;
  recap.net = 1600.0;
  recap.transaction_count = 7;
  recap.categories = {{"Food & Drink", std::string("tabler-tools-kitchen-2"), std::nullopt, 300.0, 75.0, 12.0},
                      {"Misc", std::nullopt, std::nullopt, 100.0, 25.0, std::nullopt}};
  const auto rows = month_recap_rows(2025, 3, recap);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "2025-03 Summary");
  EXPECT_EQ(rows[0].subtitle, "Income: 2000.00 | Expenses: 400.00 | Net: 1600.00 | 7 transactions");
  EXPECT_EQ(rows[1].title, "Food & Drink");
  EXPECT_EQ(rows[1].subtitle, "300.00 (75.0%)");
  EXPECT_EQ(rows[1].icon, "tabler-tools-kitchen-2");
  // The suffix follows the change badge rules: 12.0 becomes "+12%", and the category without a
  // change value becomes "new".
  EXPECT_EQ(rows[1].suffix, "+12%");
  EXPECT_EQ(rows[2].icon, "folder-symbolic");
  EXPECT_EQ(rows[2].suffix, "new");
}

class InsightsStreaks : public test::TempDb {
 protected:
  void SetUp() override {
    // This override hides the base SetUp, so the base version has to be called explicitly, before
    // anything here uses the fixture.
    TempDb::SetUp();
    food = category_id("Food and Dining");
    transport = category_id("Transport");
    salary = category_id("Salary", TransactionType::Income);
  }
  // Budgets of `n` months ending with (year, month), each with spending `spent` of a budget of 100.
  void budget_months(int year, unsigned month, int n, double spent) {
    for (int i = 0; i < n; ++i) {
      db_->set_budget(food, month_key(year, month), 100.0, false);
      // With `spent` 0 the month gets a budget but no transaction.
      if (spent > 0) add_transaction(spent, TransactionType::Expense, food, fmt::format("{}-05", month_key(year, month)));
      // shift_month changes year and month in place. Both are by-value parameters, so the walk
      // backwards leaves the caller's values alone.
      shift_month(year, month, -1);
    }
  }
  Id food = 0, transport = 0, salary = 0;
};

TEST_F(InsightsStreaks, UnderBudgetCountsBackFromTheCurrentMonth) {
  budget_months(2025, 3, 3, 100.0);  // spent equal to the budget passes
  EXPECT_EQ(months_under_budget(*db_, 2025, 3), 3);
  // Crosses the year boundary backwards.
  budget_months(2024, 12, 2, 40.0);
  // December and November 2024 now join January to March 2025: 3 + 2 = 5.
  EXPECT_EQ(months_under_budget(*db_, 2025, 3), 5);
  // A month over budget, two back, ends the count there.
  add_transaction(0.01, TransactionType::Expense, food, "2025-01-20");
  // January already stood at exactly 100.00, so one cent makes it 100.01 of 100. Only March and
  // February count, and the good months behind January are no longer reached.
  EXPECT_EQ(months_under_budget(*db_, 2025, 3), 2);
}

TEST_F(InsightsStreaks, UnderBudgetNeedsABudgetInTheCurrentMonth) {
  budget_months(2025, 2, 5, 10.0);
  // A month without a budget ends the count instead of being skipped, so the five good months
  // before March do not help.
  EXPECT_EQ(months_under_budget(*db_, 2025, 3), 0);
  EXPECT_EQ(months_under_budget(*db_, 2025, 2), 5);
}

TEST_F(InsightsStreaks, UnderBudgetAnyCategoryOverEndsTheMonth) {
  budget_months(2025, 3, 2, 10.0);
  db_->set_budget(transport, "2025-03", 20.0, false);
  add_transaction(25.0, TransactionType::Expense, transport, "2025-03-02");
  // Categories are judged one by one. Together March spends 35 of 120, but transport alone is at
  // 25 of 20, and that fails the month.
  EXPECT_EQ(months_under_budget(*db_, 2025, 3), 0);
}

TEST_F(InsightsStreaks, BothMonthStreaksStopAtTwentyFour) {
  // Thirty months reach back to October 2022, well past the cap, so the results below come from
  // the limit and not from running out of data.
  budget_months(2025, 3, 30, 10.0);
  int y = 2025;
  unsigned m = 3;
  for (int i = 0; i < 30; ++i) {
    add_transaction(50.0, TransactionType::Income, salary, fmt::format("{}-01", month_key(y, m)));
    shift_month(y, m, -1);
  }
  EXPECT_EQ(months_under_budget(*db_, 2025, 3), kMaxMonthStreak);
  EXPECT_EQ(months_positive_savings(*db_, 2025, 3), kMaxMonthStreak);
}

TEST_F(InsightsStreaks, PositiveSavingsRules) {
  // March: equal non-zero income and expense counts; February: income only; January: nothing.
  add_transaction(300.0, TransactionType::Income, salary, "2025-03-01");
  add_transaction(300.0, TransactionType::Expense, food, "2025-03-04");
  add_transaction(10.0, TransactionType::Income, salary, "2025-02-01");
  add_transaction(999.0, TransactionType::Income, salary, "2024-12-01");  // behind the gap
  // March passes with 300 against 300 and February with 10 against nothing. January has no
  // transactions and stops the count, so December is never reached.
  EXPECT_EQ(months_positive_savings(*db_, 2025, 3), 2);
  // More spending than income ends it at once.
  add_transaction(0.5, TransactionType::Expense, food, "2025-03-20");
  EXPECT_EQ(months_positive_savings(*db_, 2025, 3), 0);
  // Foreign-currency amounts count in the base currency.
  add_transaction(20.0, TransactionType::Income, salary, "2025-04-01", "EUR", 2.0);
  add_transaction(39.0, TransactionType::Expense, food, "2025-04-02");
  // 20 EUR at rate 2.0 is 40 in the base currency, which covers the 39 spent; unconverted, 20
  // would fall short and give 0. March is now negative, so the streak is April alone.
  EXPECT_EQ(months_positive_savings(*db_, 2025, 4), 1);
}

// Equal income and expense count as positive savings only when they are not zero, so an empty
// month scores nothing. No-spend days also stay at 0 here, although no day has any spending.
TEST_F(InsightsStreaks, EmptyLedgerGivesZeroEverywhere) {
  EXPECT_EQ(months_positive_savings(*db_, 2025, 3), 0);
  EXPECT_EQ(months_under_budget(*db_, 2025, 3), 0);
  EXPECT_EQ(no_spend_days(*db_, make_date(2025, 3, 10)), 0);
}

TEST_F(InsightsStreaks, RecapRowsFromTheDatabase) {
  add_transaction(60.0, TransactionType::Expense, food, "2025-02-10");
  add_transaction(90.0, TransactionType::Expense, food, "2025-03-10");
  add_transaction(10.0, TransactionType::Expense, transport, "2025-03-11");
  add_transaction(500.0, TransactionType::Income, salary, "2025-03-01");
  const auto rows = month_recap_rows(2025, 3, db_->get_monthly_recap(2025, 3));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].subtitle, "Income: 500.00 | Expenses: 100.00 | Net: 400.00 | 3 transactions");
  EXPECT_EQ(rows[1].title, "Food and Dining");
  EXPECT_EQ(rows[1].subtitle, "90.00 (90.0%)");
  // Food went from 60 in February to 90 in March, a rise of 50%. Transport had no February
  // spending to compare with, so its row shows "new".
  EXPECT_EQ(rows[1].suffix, "+50%");
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(rows[1].suffix_classes, (std::vector<std::string>{"caption", "error"}));
  EXPECT_EQ(rows[2].suffix, "new");

  const auto empty_year = year_recap_rows(2023, db_->get_yearly_month_summaries(2023));
  // With no activity in any month only the summary row remains.
  ASSERT_EQ(empty_year.size(), 1u);
  EXPECT_EQ(empty_year[0].subtitle, "Income: 0.00 | Expenses: 0.00 | Net: 0.00");
}

}  // namespace
}  // namespace pursly
