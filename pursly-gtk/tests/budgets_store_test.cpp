// The budgets page's rows read from a real database.
#include <gtest/gtest.h>

#include "pages/budgets/budgets_logic.hpp"
#include "support/temp_db.hpp"

namespace pursly::budgets {
namespace {

// Categories are looked up by name, so the tests do not depend on the ids the database gave them.
class BudgetRows : public test::TempDb {
 protected:
  Id food() const { return category_id("Food and Dining"); }
  Id groceries() const { return category_id("Groceries"); }
};

TEST_F(BudgetRows, EmptyMonthGivesNoRows) {
  const auto list = load_budget_list(*db_, 2026, 3);
  EXPECT_TRUE(list.rows.empty());
  EXPECT_EQ(list.total_budgeted, 0.0);
}

TEST_F(BudgetRows, FiguresCarriesAndSparkline) {
  db_->set_budget(food(), "2026-02", 200, true);
  db_->set_budget(food(), "2026-03", 200, true);
  db_->set_budget(groceries(), "2026-03", 100, false);
  add_transaction(150, TransactionType::Expense, food(), "2026-02-10");  // 50 carried
  add_transaction(80, TransactionType::Expense, food(), "2026-03-04");
  // Spending is summed in the base currency: 20 x 1.5 = 30, which with the 80 above makes 110 for
  // March.
  add_transaction(20, TransactionType::Expense, food(), "2026-03-05", "EUR", 1.5);  // 30 in base
  add_transaction(40, TransactionType::Expense, food(), "2025-12-31");
  add_transaction(120, TransactionType::Expense, groceries(), "2026-03-08");

  const auto list = load_budget_list(*db_, 2026, 3);
  ASSERT_EQ(list.rows.size(), 2u);
  const BudgetRow& f = list.rows[0];
  EXPECT_EQ(f.title, "Food and Dining");
  EXPECT_EQ(f.icon, std::optional<std::string>("tabler-burger"));
  EXPECT_DOUBLE_EQ(f.spent, 110);
  EXPECT_DOUBLE_EQ(f.carry, 50);
  // February leaves 200 - 150 = 50, so March has 200 + 50 = 250 to spend, and 110 of 250 is 44%.
  EXPECT_DOUBLE_EQ(f.effective, 250);
  EXPECT_EQ(f.subtitle, "44% spent (+50.00 rollover)");
  // Four months, oldest first and ending with the shown one: December 40, January 0, February 150,
  // March 110. December lies in the year before and still counts.
  EXPECT_EQ(f.sparkline, (std::array<double, 4>{40, 0, 150, 110}));

  const BudgetRow& g = list.rows[1];
  // 100 - 120; the row goes below zero and is not held at 0.
  EXPECT_DOUBLE_EQ(g.remaining, -20);
  EXPECT_EQ(g.subtitle, "120% spent");
  // Carries count in the total budgeted.
  EXPECT_DOUBLE_EQ(list.total_budgeted, 350);
  // 110 for Food and Dining plus 120 for Groceries. The 350 above is likewise 250 + 100, built
  // from the effective budgets.
  EXPECT_DOUBLE_EQ(list.total_spent, 230);
}

TEST_F(BudgetRows, CarriedOverspendingLeavesNothingToSpend) {
  db_->set_budget(food(), "2026-02", 100, true);
  db_->set_budget(food(), "2026-03", 100, true);
  db_->set_budget(groceries(), "2026-03", 200, false);
  add_transaction(400, TransactionType::Expense, food(), "2026-02-10");  // 300 overspent, carried
  add_transaction(25, TransactionType::Expense, food(), "2026-03-04");

  const auto list = load_budget_list(*db_, 2026, 3);
  ASSERT_EQ(list.rows.size(), 2u);
  const BudgetRow& f = list.rows[0];
  // The carry is 100 - 400 = -300, so the effective budget is 100 - 300 = -200. Available is held
  // at 0 for display, but remaining goes on from the real figure: -200 - 25 = -225.
  EXPECT_DOUBLE_EQ(f.effective, -200);
  EXPECT_DOUBLE_EQ(f.available, 0);
  EXPECT_DOUBLE_EQ(f.percent, 100);
  EXPECT_DOUBLE_EQ(f.remaining, -225);
  EXPECT_EQ(f.subtitle, "Overspent by 225.00 (-300.00 rollover)");
  EXPECT_EQ(remaining_text(f.remaining).text, "225.00 over");
  EXPECT_EQ(level_class(f.percent), "error");
  EXPECT_DOUBLE_EQ(list.total_carry, -300);
  // total_budgeted already contains the carries: -200 + 200 = 0. Taking the -300 back out gives
  // the 300 that was actually budgeted, 100 + 200, which is what footer_text expects beside the
  // carry.
  EXPECT_EQ(footer_text(list.total_budgeted - list.total_carry, list.total_carry, list.total_spent),
            "Total budgeted: 300.00 (-300.00 rollover) - Spent: 25.00");
}

TEST_F(BudgetRows, ASplitExpenseCountsEachLineUnderItsOwnBudget) {
  db_->set_budget(food(), "2026-03", 100, false);
  db_->set_budget(groceries(), "2026-03", 50, false);
  // 42.50 under Food and Dining, split 30.00 Food and Dining / 12.50 Groceries.
  const Id split = add_transaction(42.50, TransactionType::Expense, food(), "2026-03-04");
  // The lines replace the whole amount: if the 42.50 also counted under its own category, Food and
  // Dining would show 72.50 or 42.50 instead of 30.
  db_->insert_splits(split,
                     {NewSplit{food(), 30.0, std::nullopt}, NewSplit{groceries(), 12.50, std::nullopt}});

  const auto list = load_budget_list(*db_, 2026, 3);
  ASSERT_EQ(list.rows.size(), 2u);
  EXPECT_EQ(list.rows[0].title, "Food and Dining");
  EXPECT_DOUBLE_EQ(list.rows[0].spent, 30.0);
  EXPECT_EQ(list.rows[0].subtitle, "30% spent");
  EXPECT_DOUBLE_EQ(list.rows[1].spent, 12.50);
  EXPECT_EQ(list.rows[1].subtitle, "25% spent");
  EXPECT_EQ(list.rows[1].sparkline, (std::array<double, 4>{0, 0, 0, 12.50}));
  // 30.00 + 12.50, so the expense is counted once in the total.
  EXPECT_DOUBLE_EQ(list.total_spent, 42.50);
}

TEST_F(BudgetRows, UnreadableCategoryIsUnknownWithoutIcon) {
  db_->set_budget(food(), "2026-03", 50, false);
  db_->execute_raw("PRAGMA foreign_keys=OFF; DELETE FROM categories WHERE name = 'Food and Dining';");
  const auto list = load_budget_list(*db_, 2026, 3);
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].title, "Unknown");
  EXPECT_FALSE(list.rows[0].icon);
}

TEST_F(BudgetRows, SandboxAmountsReplaceAndAddWithoutWriting) {
  db_->set_budget(food(), "2026-03", 200, true);
  add_transaction(30, TransactionType::Expense, groceries(), "2026-03-02");
  // The amounts passed in overlay the stored ones: 90 replaces 200 for Food and Dining, and
  // Groceries gets a row although it has no stored budget. Spending still comes from the database.
  const auto list = load_budget_list(*db_, 2026, 3, {{food(), 90.0}, {groceries(), 60.0}});
  ASSERT_EQ(list.rows.size(), 2u);
  EXPECT_DOUBLE_EQ(list.rows[0].effective, 90);
  // A replaced budget is listed without rollover, although the stored one has it.
  EXPECT_FALSE(list.rows[0].budget.rollover);
  EXPECT_EQ(list.rows[1].title, "Groceries");
  EXPECT_DOUBLE_EQ(list.rows[1].spent, 30);
  EXPECT_DOUBLE_EQ(list.total_budgeted, 150);
  // Read again from the database: one budget, still at 200.
  EXPECT_EQ(db_->list_budgets_for_month("2026-03").size(), 1u);
  EXPECT_EQ(db_->list_budgets_for_month("2026-03")[0].amount, 200);
}

TEST_F(BudgetRows, PreviousMonthOfJanuaryIsDecemberBefore) {
  EXPECT_FALSE(previous_month_has_budgets(*db_, 2026, 1));
  db_->set_budget(food(), "2025-12", 10, false);
  EXPECT_TRUE(previous_month_has_budgets(*db_, 2026, 1));
  // For February the month looked at is January, which has none; the December budget is not
  // searched for further back.
  EXPECT_FALSE(previous_month_has_budgets(*db_, 2026, 2));
}

}  // namespace
}  // namespace pursly::budgets
