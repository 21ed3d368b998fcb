// Figures over several months from one query, against the same figures read month by month.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "store/analytics_queries.hpp"
#include "store/database.hpp"
#include "support/temp_db.hpp"

namespace pursly {
namespace {

constexpr auto kExpense = TransactionType::Expense;
constexpr auto kIncome = TransactionType::Income;

// October 2023 to March 2025, a few dozen rows a month with uneven amounts (so the order of the
// additions shows in the last bits), some in EUR at a stored rate, some with no rate at all, and
// June 2024 without a single row.
class SeededLedger : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    const Id expense[] = {category_id("Groceries"), category_id("Transport"), category_id("Food and Dining")};
    const Id income[] = {category_id("Salary", kIncome), category_id("Freelance", kIncome)};
    std::uint64_t seed = 7;
    auto next = [&seed] {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return seed >> 33;
    };
    SqlTransaction tx(*db_);
    auto null_rate = db_->prepare(
        "INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, date, created_at) "
        "VALUES (?1, ?2, ?3, 'GBP', NULL, ?4, '2025-01-01T00:00:00+00:00')");
    int y = 2023;
    unsigned m = 10;
    while (month_key(y, m) <= "2025-03") {
      if (month_key(y, m) != "2024-06") {
        const int rows = 20 + static_cast<int>(next() % 30);
        for (int i = 0; i < rows; ++i) {
          const bool is_income = next() % 6 == 0;
          const Id category = is_income ? income[next() % 2] : expense[next() % 3];
          const double amount = static_cast<double>(next() % 100000) / 100.0 + 0.1 * static_cast<double>(i % 3);
          const std::string date = fmt::format("{}-{:02}", month_key(y, m), 1 + next() % days_in_month(y, m));
          const auto type = is_income ? kIncome : kExpense;
          switch (next() % 8) {
            case 0:
              add_transaction(amount, type, category, date, "EUR", 1.0837);
              break;
            case 1:
              null_rate.reset();
              null_rate.bind_all(amount, to_db_str(type), category, date).run();
              break;
            default:
              add_transaction(amount, type, category, date);
          }
        }
      }
      shift_month(y, m, 1);
    }
    tx.commit();
  }
};

struct SpanCase {
  int year;
  unsigned month;
  int count;
};

// Ends in an empty month, spans the empty June, crosses a year end, reaches before the first row
// and after the last, or is a single month.
const SpanCase kSpans[] = {{2024, 6, 1},  {2024, 8, 6},  {2024, 2, 6}, {2025, 3, 12},
                           {2024, 1, 24}, {2025, 6, 12}, {2023, 12, 4}};

TEST_F(SeededLedger, MonthTotalsMatchTheMonthlyTotalOfEachMonth) {
  for (const auto& c : kSpans) {
    SCOPED_TRACE(fmt::format("{} months to {}", c.count, month_key(c.year, c.month)));
    const auto months = db_->get_month_totals(c.year, c.month, c.count);
    ASSERT_EQ(months.size(), static_cast<std::size_t>(c.count));
    int y = c.year;
    unsigned m = c.month;
    shift_month(y, m, -(c.count - 1));
    for (const auto& got : months) {
      EXPECT_EQ(got.month, month_key(y, m));
      // Bit for bit: the same rows added in the same order.
      EXPECT_EQ(got.income, db_->get_monthly_total(y, m, kIncome)) << got.month;
      EXPECT_EQ(got.expense, db_->get_monthly_total(y, m, kExpense)) << got.month;
      shift_month(y, m, 1);
    }
  }
  const auto june = db_->get_month_totals(2024, 6, 1);
  ASSERT_EQ(june.size(), 1u);
  EXPECT_EQ(june[0], (MonthSummary{"2024-06", 0.0, 0.0}));
  EXPECT_TRUE(db_->get_month_totals(2024, 13, 6).empty());
  EXPECT_TRUE(db_->get_month_totals(2024, 6, 0).empty());
}

TEST_F(SeededLedger, CategoryMonthTotalsMatchEachCategoryMonthByMonth) {
  const auto categories = db_->list_categories();
  for (const auto& c : kSpans) {
    SCOPED_TRACE(fmt::format("{} months to {}", c.count, month_key(c.year, c.month)));
    const auto every_type = db_->get_category_month_totals(c.year, c.month, c.count);
    const auto expenses = analytics::expenses_by_category_month(*db_, c.year, c.month, c.count);
    int y = c.year;
    unsigned m = c.month;
    shift_month(y, m, -(c.count - 1));
    for (int k = 0; k < c.count; ++k, shift_month(y, m, 1)) {
      for (const auto& category : categories) {
        const std::pair<Id, std::string> key{category.id, month_key(y, m)};
        const auto all = every_type.find(key);
        EXPECT_EQ(all == every_type.end() ? 0.0 : all->second, db_->get_monthly_total_for_category(y, m, category.id))
            << category.name << " " << key.second;
        const auto spent = expenses.find(key);
        EXPECT_EQ(spent == expenses.end() ? 0.0 : spent->second, db_->get_category_total(category.id, key.second))
            << category.name << " " << key.second;
      }
    }
  }
  EXPECT_TRUE(db_->get_category_month_totals(2024, 0, 4).empty());
}

TEST_F(SeededLedger, InOutByMonthLeavesOutMonthsWithoutRows) {
  const auto by_month = analytics::in_out_by_month(*db_, 2024, 8, 4);
  EXPECT_EQ(by_month.size(), 3u);
  EXPECT_FALSE(by_month.contains("2024-06"));
  ASSERT_TRUE(by_month.contains("2024-05"));
  EXPECT_EQ(by_month.at("2024-05").expense, db_->get_monthly_total(2024, 5, kExpense));
}

// The streak walks back from the month and stops at the first month spending more than it earns or
// with nothing at all; months are given as (income, expense).
using SavingsLedger = test::TempDb;

TEST_F(SavingsLedger, PositiveSavingsStreakStopsAtADeficitOrAnEmptyMonth) {
  const Id salary = category_id("Salary", kIncome);
  const Id food = category_id("Food and Dining");
  struct Month {
    const char* date;
    double income;
    double expense;
  };
  // From newest: Mar, Feb, Jan 2025 and Dec 2024 save; Nov 2024 spends more than it earns.
  for (const Month& m : {Month{"2025-03-10", 100, 90}, Month{"2025-02-10", 50, 50}, Month{"2025-01-10", 0, 0},
                         Month{"2024-12-10", 10, 0}, Month{"2024-11-10", 10, 11}, Month{"2024-10-10", 500, 1}}) {
    if (m.income > 0) add_transaction(m.income, kIncome, salary, m.date);
    if (m.expense > 0) add_transaction(m.expense, kExpense, food, m.date, "EUR", 1.0);
  }
  add_transaction(0.0, kExpense, food, "2025-01-10");  // a row, yet nothing earned or spent
  struct Case {
    int year;
    unsigned month;
    int limit;
    int streak;
  };
  for (const Case& c : {Case{2025, 3, 24, 2}, Case{2025, 2, 24, 1}, Case{2024, 12, 24, 1}, Case{2024, 11, 24, 0},
                        Case{2024, 10, 24, 1}, Case{2025, 3, 1, 1}, Case{2025, 4, 24, 0}, Case{2025, 3, 0, 0}}) {
    EXPECT_EQ(db_->get_positive_savings_streak(c.year, c.month, c.limit), c.streak)
        << month_key(c.year, c.month) << " limit " << c.limit;
  }
}

}  // namespace
}  // namespace pursly
