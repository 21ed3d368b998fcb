// Totals, averages, the monthly recap, yearly figures, export statistics and the forecast.
#include <gtest/gtest.h>

#include <map>

#include "store/database.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

constexpr auto kExpense = TransactionType::Expense;
constexpr auto kIncome = TransactionType::Income;

// February and March 2025, hand-checked:
//   March expenses: Groceries 150, Transport 10 EUR at 1.1 + 19 = 30, Food and Dining 20, Gifts 0 -> 200
//   March income:   Salary 2000, a refund of 5 filed under Groceries -> 2005
//   February:       Groceries 100 and Transport 40 expenses (140); Salary 1000 and 10 income under Food (1010)
class SmallLedger : public test::TempDb {
 protected:
  // The rows sit on the edges of the months on purpose: 28 February, 1 March, 31 March and 1
  // April. A month bound that is off by one day changes a total the tests check. January and June
  // stay empty for the tests that need a month without data. Changing a row here shifts the
  // expected numbers throughout the SmallLedger tests.
  void SetUp() override {
    TempDb::SetUp();
    groceries_ = category_id("Groceries");
    transport_ = category_id("Transport");
    food_ = category_id("Food and Dining");
    gifts_ = category_id("Gifts");
    salary_ = category_id("Salary", kIncome);
    add_transaction(100, kExpense, groceries_, "2025-02-03");
    add_transaction(40, kExpense, transport_, "2025-02-20");
    add_transaction(1000, kIncome, salary_, "2025-02-25");
    add_transaction(10, kIncome, food_, "2025-02-28");
    add_transaction(150, kExpense, groceries_, "2025-03-01");
    add_transaction(10, kExpense, transport_, "2025-03-02", "EUR", 1.1);
    add_transaction(19, kExpense, transport_, "2025-03-02");
    add_transaction(20, kExpense, food_, "2025-03-05");
    add_transaction(2000, kIncome, salary_, "2025-03-05");
    add_transaction(5, kIncome, groceries_, "2025-03-07");
    // Adds nothing to the sums, but keeps Gifts in the category list and the 31st in the daily
    // list.
    add_transaction(0, kExpense, gifts_, "2025-03-31");
    // One day past March, and large enough that counting it there could not go unnoticed.
    add_transaction(999, kExpense, groceries_, "2025-04-01");
  }
  Id groceries_ = 0, transport_ = 0, food_ = 0, gifts_ = 0, salary_ = 0;
};

// Amounts are counted at their exchange rate, so the 10 EUR at 1.1 enters as 11 and, with the 19
// of the same day, makes 30 for Transport.
TEST_F(SmallLedger, MonthTotalsByKindCategoryAndDay) {
  EXPECT_DOUBLE_EQ(db_->get_monthly_total(2025, 3, kExpense), 200.0);
  EXPECT_DOUBLE_EQ(db_->get_monthly_total(2025, 3, kIncome), 2005.0);
  EXPECT_DOUBLE_EQ(db_->get_monthly_total(2025, 2, kExpense), 140.0);
  EXPECT_DOUBLE_EQ(db_->get_monthly_total(2025, 6, kExpense), 0.0);
  EXPECT_DOUBLE_EQ(db_->get_monthly_total(2025, 13, kExpense), 0.0);  // not January 2026

  // Every type for the category, expenses only for the category total.
  EXPECT_DOUBLE_EQ(db_->get_monthly_total_for_category(2025, 3, groceries_), 155.0);
  EXPECT_DOUBLE_EQ(db_->get_category_total(groceries_, "2025-03"), 150.0);
  EXPECT_DOUBLE_EQ(db_->get_category_total(transport_, "2025-03"), 30.0);
  // The month key has to be in the padded form "2025-03"; other text matches nothing and gives 0
  // instead of an error.
  EXPECT_DOUBLE_EQ(db_->get_category_total(transport_, "2025-3"), 0.0);
  EXPECT_DOUBLE_EQ(db_->get_category_total(transport_, "garbage"), 0.0);

  // The list is ordered by total, largest first: 150, 30, 20, 0. Gifts shows that a category with
  // a zero total is still listed when it has a transaction in the month.
  auto expenses = db_->get_monthly_totals_by_category(2025, 3, kExpense);
  ASSERT_EQ(expenses.size(), 4u);
  EXPECT_EQ(expenses[0].category.name, "Groceries");
  EXPECT_EQ(expenses[0].category, db_->get_category(groceries_));
  EXPECT_DOUBLE_EQ(expenses[0].total, 150.0);
  EXPECT_EQ(expenses[1].category.name, "Transport");
  EXPECT_DOUBLE_EQ(expenses[1].total, 30.0);
  EXPECT_EQ(expenses[2].category.name, "Food and Dining");
  EXPECT_EQ(expenses[3].category.name, "Gifts");
  // A category is listed by the kind of its transactions, not by its own type.
  auto income = db_->get_monthly_totals_by_category(2025, 3, kIncome);
  ASSERT_EQ(income.size(), 2u);
  EXPECT_EQ(income[0].category.name, "Salary");
  EXPECT_EQ(income[1].category.name, "Groceries");
  EXPECT_DOUBLE_EQ(income[1].total, 5.0);
  EXPECT_TRUE(db_->get_monthly_totals_by_category(2025, 6, kExpense).empty());

  // Newest day first, and a day appears when it has a transaction, even one of amount 0 such as
  // the 31st. Days without transactions are left out, so March gives 5 rows and not 31.
  auto days = db_->get_daily_totals(2025, 3);
  ASSERT_EQ(days.size(), 5u);
  const DailyTotal want[] = {{make_date(2025, 3, 31), 0, 0},
                             {make_date(2025, 3, 7), 5, 0},
                             {make_date(2025, 3, 5), 2000, 20},
                             {make_date(2025, 3, 2), 0, 30},
                             {make_date(2025, 3, 1), 0, 150}};
  for (std::size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(days[i].date, want[i].date) << i;
    EXPECT_DOUBLE_EQ(days[i].income, want[i].income) << i;
    EXPECT_DOUBLE_EQ(days[i].expense, want[i].expense) << i;
  }
  EXPECT_TRUE(db_->get_daily_totals(2025, 6).empty());
}

TEST_F(SmallLedger, AMissingRateCountsAsOne) {
  const Id id = add_transaction(7, kExpense, gifts_, "2025-06-02");
  // In SQL an amount times NULL is NULL, and SUM skips it, so without a fallback to 1 the row
  // would vanish from the total instead of counting as 7.
  db_->prepare("UPDATE transactions SET exchange_rate = NULL WHERE id = ?1").bind_all(id).run();
  EXPECT_DOUBLE_EQ(db_->get_monthly_total(2025, 6, kExpense), 7.0);
  EXPECT_DOUBLE_EQ(db_->get_category_total(gifts_, "2025-06"), 7.0);
}

// The divisor is today's day of the month for the current month and the full length of the month
// otherwise. On 10 March the 200 spent gives 200 / 10 = 20 a day, and on 31 March 200 / 31. April,
// still ahead of that clock, is divided by its full 30 days. The weekly figure is the daily one
// times seven, so 20 becomes 140.
TEST_F(SmallLedger, DailyAndWeeklyAverages) {
  struct Case {
    Date today;
    int year;
    unsigned month;
    double daily;
  };
  const Case cases[] = {
      {make_date(2025, 3, 10), 2025, 3, 20.0},   // current month: by today's day
      {make_date(2025, 3, 31), 2025, 3, 200.0 / 31},
      {make_date(2025, 3, 10), 2025, 2, 5.0},    // 140 over 28 days
      {make_date(2025, 3, 10), 2025, 4, 999.0 / 30},
      {make_date(2025, 3, 10), 2024, 2, 0.0},
  };
  for (const auto& c : cases) {
    // Built inside the loop so that each case runs under its own date.
    ScopedClock clock(c.today);
    EXPECT_DOUBLE_EQ(db_->get_daily_average(c.year, c.month), c.daily) << c.year << "-" << c.month;
    EXPECT_DOUBLE_EQ(db_->get_weekly_average(c.year, c.month), c.daily * 7) << c.year << "-" << c.month;
  }
  // Added after the loop because the table above expects February 2024 to be empty. The amounts
  // are chosen to divide evenly: 290 / 29 and 310 / 31 both give 10.
  add_transaction(290, kExpense, groceries_, "2024-02-10");
  add_transaction(310, kExpense, groceries_, "2024-12-10");
  ScopedClock clock(make_date(2025, 3, 10));
  EXPECT_DOUBLE_EQ(db_->get_daily_average(2024, 2), 10.0);   // leap February
  EXPECT_DOUBLE_EQ(db_->get_daily_average(2024, 12), 10.0);  // December: 31 days
}

// The change is measured against the same category's expenses one month earlier: Groceries (150 -
// 100) / 100 = 50%, Transport (30 - 40) / 40 = -25%. The share is taken from the month's expenses,
// so 150 of 200 is 75%. A category with nothing before has no percentage when something is spent
// now, but 0 when nothing is spent now either, as with Gifts.
TEST_F(SmallLedger, RecapComparesEachCategoryWithItsOwnExpensesOfTheMonthBefore) {
  auto recap = db_->get_monthly_recap(2025, 3);
  EXPECT_DOUBLE_EQ(recap.total_income, 2005.0);
  EXPECT_DOUBLE_EQ(recap.total_expense, 200.0);
  EXPECT_DOUBLE_EQ(recap.net, 1805.0);
  // Both kinds count, the zero amount too: five expenses and two incomes in March.
  EXPECT_EQ(recap.transaction_count, 7);
  ASSERT_EQ(recap.categories.size(), 4u);

  struct Line {
    const char* name;
    double amount, share;
    std::optional<double> change;
  };
  const Line want[] = {
      {"Groceries", 150, 75, 50.0},
      {"Transport", 30, 15, -25.0},
      // February's only Food line was income: nothing was spent, so this is new spending.
      {"Food and Dining", 20, 10, std::nullopt},
      {"Gifts", 0, 0, 0.0},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& got = recap.categories[i];
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got.name, want[i].name);
    EXPECT_DOUBLE_EQ(got.amount, want[i].amount);
    EXPECT_DOUBLE_EQ(got.share_pct, want[i].share);
    // Stops the test on a mismatch, so the dereference below cannot touch an empty optional.
    ASSERT_EQ(got.change_pct.has_value(), want[i].change.has_value());
    if (want[i].change) {
      EXPECT_NEAR(*got.change_pct, *want[i].change, 1e-9);
    }
  }
  const auto groceries = db_->get_category(groceries_);
  EXPECT_EQ(recap.categories[0].icon, groceries.icon);
  EXPECT_EQ(recap.categories[0].color, groceries.color);

  auto empty = db_->get_monthly_recap(2025, 6);
  // A month without transactions gives the default-constructed recap, with no category lines.
  EXPECT_EQ(empty, MonthlyRecap{});
}

// The month before January lies in the previous year: (100 - 80) / 80 = 25%. The fixture has no
// January rows, so Groceries is the month's one expense category and takes the full share.
TEST_F(SmallLedger, RecapOfJanuaryLooksBackToDecember) {
  add_transaction(80, kExpense, groceries_, "2024-12-31");
  add_transaction(100, kExpense, groceries_, "2025-01-15");
  auto recap = db_->get_monthly_recap(2025, 1);
  ASSERT_EQ(recap.categories.size(), 1u);
  EXPECT_NEAR(*recap.categories[0].change_pct, 25.0, 1e-9);
  EXPECT_DOUBLE_EQ(recap.categories[0].share_pct, 100.0);
}

TEST_F(SmallLedger, YearlyFiguresAndExportStats) {
  // Compares the same month, here March, across the years asked for. The rows keep the order of
  // the request, and a year without data still gets a row of zeros.
  auto years = db_->get_yearly_comparison(3, {2024, 2025, 2026});
  ASSERT_EQ(years.size(), 3u);
  EXPECT_EQ(years[0], (YearTotals{2024, 0, 0}));
  EXPECT_EQ(years[1], (YearTotals{2025, 2005, 200}));
  EXPECT_EQ(years[2], (YearTotals{2026, 0, 0}));

  // Twelve rows come back whatever the data, so index 0 is January and index 11 December, even for
  // a year with no transactions at all.
  auto months = db_->get_yearly_month_summaries(2025);
  ASSERT_EQ(months.size(), 12u);
  EXPECT_EQ(months[0], (MonthSummary{"2025-01", 0, 0}));
  EXPECT_EQ(months[1], (MonthSummary{"2025-02", 1010, 140}));
  EXPECT_EQ(months[2], (MonthSummary{"2025-03", 2005, 200}));
  EXPECT_EQ(months[3], (MonthSummary{"2025-04", 0, 999}));
  EXPECT_EQ(months[11], (MonthSummary{"2025-12", 0, 0}));
  auto none = db_->get_yearly_month_summaries(1999);
  ASSERT_EQ(none.size(), 12u);
  EXPECT_EQ(none[4], (MonthSummary{"1999-05", 0, 0}));

  // Twelve rows were added by SetUp, using five different categories; the dates are the earliest
  // and the latest of them.
  EXPECT_EQ(db_->get_export_stats(), (ExportStats{12, 5, "2025-02-03", "2025-04-01"}));
}

// Two behaviours on a failed query are fixed here. The yearly comparison, the month summaries and
// the forecast keep the shape of their result and fill it with zeros, while the plain totals, the
// recap and the export statistics throw DatabaseError.
TEST_F(SmallLedger, DisplayFiguresCountAFailedReadAsNothing) {
  // Renaming the table makes later statements that name it fail, while the connection itself stays
  // usable.
  db_->execute_raw("ALTER TABLE transactions RENAME TO transactions_gone");
  auto years = db_->get_yearly_comparison(3, {2025});
  ASSERT_EQ(years.size(), 1u);
  EXPECT_EQ(years[0], (YearTotals{2025, 0, 0}));
  auto months = db_->get_yearly_month_summaries(2025);
  ASSERT_EQ(months.size(), 12u);
  EXPECT_EQ(months[2], (MonthSummary{"2025-03", 0, 0}));
  ScopedClock clock(make_date(2025, 3, 10));
  auto rows = db_->forecast_cash_flow(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (ForecastRow{"2025-04", 0, 0, 0}));
  // The plain queries report the failure.
  EXPECT_THROW(db_->get_monthly_total(2025, 3, kExpense), DatabaseError);
  EXPECT_THROW(db_->get_monthly_recap(2025, 3), DatabaseError);
  EXPECT_THROW(db_->get_export_stats(), DatabaseError);
}

// Split lines count under their own categories; the transaction's category keeps the rest.
//   42.50 Food and Dining split 30.00 Food and Dining / 12.50 Groceries
//   100 EUR at 2.0 Transport with one line of 40 Groceries -> Groceries 80, Transport 120
//   15 Gifts split 10 Groceries / 5 Food and Dining (Gifts keeps nothing)
class SplitLedger : public test::TempDb {
 protected:
  // A split amount is in the currency of its transaction and takes that transaction's rate: 40 EUR
  // at 2.0 counts as 80, and the 60 left over as 120 under Transport. The other transactions are
  // split completely, so nothing remains for their own category unless a line names it, as the 30
  // for Food and Dining does.
  void SetUp() override {
    TempDb::SetUp();
    groceries_ = category_id("Groceries");
    transport_ = category_id("Transport");
    food_ = category_id("Food and Dining");
    gifts_ = category_id("Gifts");
    db_->insert_splits(add_transaction(42.50, kExpense, food_, "2025-03-04"),
                       {NewSplit{food_, 30.0, std::nullopt}, NewSplit{groceries_, 12.50, std::nullopt}});
    db_->insert_splits(add_transaction(100, kExpense, transport_, "2025-03-10", "EUR", 2.0),
                       {NewSplit{groceries_, 40, std::nullopt}});
    db_->insert_splits(add_transaction(15, kExpense, gifts_, "2025-03-20"),
                       {NewSplit{groceries_, 10, std::nullopt}, NewSplit{food_, 5, std::nullopt}});
    // Lies outside March; counted there by mistake, it would raise Food and Dining from 35 to 42.
    db_->insert_splits(add_transaction(7, kExpense, gifts_, "2025-04-01"),
                       {NewSplit{food_, 7, std::nullopt}});
  }
  Id groceries_ = 0, transport_ = 0, food_ = 0, gifts_ = 0;
};

TEST_F(SplitLedger, EveryCategoryFigureCountsEachSplitLineUnderItsOwnCategory) {
  std::map<Id, double> by_category;
  for (const auto& t : db_->get_monthly_totals_by_category(2025, 3, kExpense))
    by_category[t.category.id] = t.total;
  // Groceries collects 12.50 + 80 + 10 and Food and Dining 30 + 5. Comparing the whole map also
  // proves that Gifts is absent, since its 15 was split away in full.
  EXPECT_EQ(by_category, (std::map<Id, double>{{groceries_, 102.50}, {transport_, 120.0}, {food_, 35.0}}));

  struct Case {
    Id category;
    double want;
  };
  for (const auto& c :
       {Case{food_, 35.0}, Case{groceries_, 102.50}, Case{transport_, 120.0}, Case{gifts_, 0.0}}) {
    SCOPED_TRACE(c.category);
    EXPECT_DOUBLE_EQ(db_->get_monthly_total_for_category(2025, 3, c.category), c.want);
    EXPECT_DOUBLE_EQ(db_->get_category_total(c.category, "2025-03"), c.want);
    // Asked for two months with April as the given month, the result still holds the March
    // figures. Its keys pair a category with a month, and a pair without spending may be missing,
    // which the lookup below reads as 0.
    auto months = db_->get_category_month_totals(2025, 4, 2);
    auto it = months.find({c.category, "2025-03"});
    EXPECT_DOUBLE_EQ(it == months.end() ? 0.0 : it->second, c.want);
  }

  // Twice the 102.50 spent, so the progress comes to exactly 50 percent.
  db_->set_budget(groceries_, "2025-03", 205.0, false);
  // Gifts has a March transaction but no remainder, so its budget must show nothing spent.
  db_->set_budget(gifts_, "2025-03", 50.0, false);
  auto progress = db_->get_budget_progress(groceries_, "2025-03");
  ASSERT_TRUE(progress);
  EXPECT_DOUBLE_EQ(progress->spent, 102.50);
  EXPECT_DOUBLE_EQ(progress->percent, 50.0);
  auto all = db_->get_all_budget_progress(2025, 3);
  ASSERT_EQ(all.size(), 2u);
  for (const auto& p : all) EXPECT_DOUBLE_EQ(p.spent, p.category_id == groceries_ ? 102.50 : 0.0);

  // Month totals by type are the transactions' own amounts.
  EXPECT_DOUBLE_EQ(db_->get_monthly_total(2025, 3, kExpense), 257.50);
}

using EmptyLedger = test::TempDb;

TEST_F(EmptyLedger, ExportStatsOfAnEmptyLedger) {
  // With no rows the dates are absent, not empty text.
  EXPECT_EQ(db_->get_export_stats(), (ExportStats{0, 0, std::nullopt, std::nullopt}));
}

class Forecast : public test::TempDb {
 protected:
  // Writes the rule directly with SQL. The start date lies years before the clocks used in these
  // tests, so each rule has already begun. The category is the same for income and expense rules.
  void add_rule(double amount, TransactionType type, const char* frequency, bool active = true) {
    db_->prepare(
           "INSERT INTO recurring_transactions (amount, type, category_id, frequency, start_date, active) "
           "VALUES (?1, ?2, ?3, ?4, '2020-01-01', ?5)")
        .bind_all(amount, to_db_str(type), category_id("Utilities"), frequency, active)
        .run();
  }
};

// The first row is the current month's actual figures, 50 in and 20 out, and starts the running
// balance at 30. Each later month adds the same projected net of -350, giving -320, then -670.
// Rules are converted to a monthly amount first: 100 weekly is 433 and 1200 yearly is 100.
TEST_F(Forecast, ProjectsTheLargerOfRulesAndActiveHistoryPerSide) {
  const Id rent = category_id("Housing/Rent");
  const Id salary = category_id("Salary", kIncome);
  // If the empty March counted, the average would be 900 / 3 = 300 and the rules' 433 would win,
  // so the expected 450 proves that it is skipped.
  add_transaction(300, kExpense, rent, "2025-04-10");  // one month back
  // March has nothing: it is left out of the average.
  add_transaction(600, kExpense, rent, "2025-02-10");  // three months back
  // Inside the window it would lift the average far above 450.
  add_transaction(5000, kExpense, rent, "2025-01-10");  // four months back: not history
  add_transaction(50, kIncome, salary, "2025-05-02");
  add_transaction(20, kExpense, rent, "2025-05-03");
  add_rule(100, kExpense, "weekly");    // 433
  add_rule(1200, kIncome, "yearly");    // 100
  add_rule(999, kExpense, "monthly", false);  // paused: ignored
  ScopedClock clock(make_date(2025, 5, 15));

  auto rows = db_->forecast_cash_flow(6);
  // Income: max(100, no history) = 100; expense: max(433, (300 + 600) / 2 = 450) = 450; net -350.
  const std::vector<ForecastRow> want = {
      {"2025-05", 50, 20, 30},      {"2025-06", 100, 450, -320},  {"2025-07", 100, 450, -670},
      {"2025-08", 100, 450, -1020}, {"2025-09", 100, 450, -1370}, {"2025-10", 100, 450, -1720},
  };
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rows[i].month, want[i].month);
    EXPECT_NEAR(rows[i].income, want[i].income, 1e-9) << i;
    EXPECT_NEAR(rows[i].expense, want[i].expense, 1e-9) << i;
    EXPECT_NEAR(rows[i].balance, want[i].balance, 1e-9) << i;
  }

  // A count of zero or less gives no rows, and a count of one gives the current month without a
  // projection.
  EXPECT_TRUE(db_->forecast_cash_flow(0).empty());
  EXPECT_TRUE(db_->forecast_cash_flow(-3).empty());
  auto one = db_->forecast_cash_flow(1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (ForecastRow{"2025-05", 50, 20, 30}));
}

// With the clock in January 2025 the three months of history are October to December 2024, and
// both expenses sit on the outer parts of that window. In the other direction, the month after
// December 2025 has to be labelled with the next year.
TEST_F(Forecast, CrossesYearEndsBothWays) {
  const Id rent = category_id("Housing/Rent");
  add_transaction(90, kExpense, rent, "2024-12-01");
  add_transaction(30, kExpense, rent, "2024-10-31");
  add_rule(10, kExpense, "daily");  // 300
  {
    ScopedClock clock(make_date(2025, 1, 20));
    auto rows = db_->forecast_cash_flow(3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (ForecastRow{"2025-01", 0, 0, 0}));
    // History average (90 + 30) / 2 = 60 is below the rules' 300.
    EXPECT_EQ(rows[1], (ForecastRow{"2025-02", 0, 300, -300}));
    EXPECT_EQ(rows[2], (ForecastRow{"2025-03", 0, 300, -600}));
  }
  {
    ScopedClock clock(make_date(2025, 12, 5));
    auto rows = db_->forecast_cash_flow(2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].month, "2026-01");
  }
  // Rules of one side add up: the daily 300 plus 21.7 for the biweekly one makes 321.7.
  add_rule(10, kExpense, "biweekly");  // 21.7
  ScopedClock clock(make_date(2025, 1, 20));
  EXPECT_NEAR(db_->forecast_cash_flow(2)[1].expense, 321.7, 1e-9);
}

}  // namespace
}  // namespace pursly
