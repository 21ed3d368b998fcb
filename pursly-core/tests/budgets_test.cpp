// Budgets, progress, rollover, alerts, budget periods and safe-to-spend on a real database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using test::TempDb;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
constexpr auto Expense = TransactionType::Expense;
constexpr auto Income = TransactionType::Income;

// Fixture for the tests below. It looks up the ids of two existing categories by name, so no test
// relies on fixed id values.
class BudgetsTest : public TempDb {
 protected:
  // The base set-up has to come first, because the lookups after it depend on what it prepares.
  void SetUp() override {
    TempDb::SetUp();
    food_ = category_id("Food and Dining");
    transport_ = category_id("Transport");
  }
  Id food_ = 0, transport_ = 0;
};

TEST_F(BudgetsTest, SetReplacesTheMonthsBudgetWithANewId) {
  db_->set_budget(food_, "2026-03", 200.0, false);
  auto first = db_->get_budget(food_, "2026-03");
  ASSERT_TRUE(first);
  db_->set_budget(food_, "2026-03", -5.0, true);  // stored as given
  auto second = db_->get_budget(food_, "2026-03");
  ASSERT_TRUE(second);
  // An id kept from before a second set_budget no longer names the month's budget, so a caller
  // that wants to delete it has to read it again, as the delete below does with second->id.
  EXPECT_NE(second->id, first->id);
  EXPECT_EQ(*second, (Budget{second->id, food_, -5.0, "2026-03", true}));
  // One row in the whole table shows that the earlier budget was removed and not just hidden by
  // the newer one.
  EXPECT_EQ(count_rows("budgets"), 1);
  EXPECT_EQ(db_->get_budget(food_, "2026-04"), std::nullopt);

  // The January budgets are added after the March one but are listed before it, so the list is
  // ordered by month and not by insertion. std::to_string prints a double with six decimals, hence
  // 50.000000.
  db_->set_budget(transport_, "2026-01", 50.0, false);
  db_->set_budget(food_, "2026-01", 60.0, false);
  std::vector<std::string> order;
  for (const auto& b : db_->list_all_budgets()) order.push_back(b.month + "/" + std::to_string(b.amount));
  EXPECT_THAT(order, ElementsAre("2026-01/50.000000", "2026-01/60.000000", "2026-03/-5.000000"));

  db_->delete_budget(second->id);
  db_->delete_budget(999'999);  // no such row: no error
  EXPECT_THAT(db_->list_budgets_for_month("2026-03"), IsEmpty());
}

TEST_F(BudgetsTest, ABudgetRowThatDoesNotReadFailsTheWholeList) {
  db_->set_budget(food_, "2026-03", 200.0, false);
  db_->set_budget(transport_, "2026-03", 100.0, false);
  // A NULL flag makes only the transport row unreadable. The food row is intact, yet the month's
  // list must throw instead of returning a shortened result that would pass for complete.
  db_->execute_raw("UPDATE budgets SET rollover = NULL WHERE category_id = " + std::to_string(transport_));
  EXPECT_THROW(db_->list_budgets_for_month("2026-03"), DatabaseError);
  EXPECT_THROW(db_->get_budget(transport_, "2026-03"), DatabaseError);
}

TEST_F(BudgetsTest, ProgressCountsOnlyTheCategorysOwnExpensesOfTheMonth) {
  db_->set_budget(food_, "2026-03", 200.0, false);
  // The last field makes this a child of the food category. Its 80.0 expense below must not be
  // added to the parent's spending.
  auto child = db_->insert_category({"Dining Out", std::nullopt, std::nullopt, Expense, 0, food_});
  add_transaction(30.0, Expense, food_, "2026-03-01");
  add_transaction(10.0, Expense, food_, "2026-03-31", "EUR", 2.0);  // 20.0 in the base currency
  add_transaction(500.0, Income, food_, "2026-03-10");
  add_transaction(70.0, Expense, food_, "2026-04-01");
  add_transaction(70.0, Expense, food_, "2026-02-28");
  add_transaction(80.0, Expense, child, "2026-03-05");
  add_transaction(90.0, Expense, transport_, "2026-03-05");
  // With its exchange rate set to NULL this expense still counts at face value, as if the rate
  // were 1. The March total is then 30 + 10 * 2 + 50 = 100, which is 50 % of the 200 budget.
  auto nulled = add_transaction(50.0, Expense, food_, "2026-03-15");
  db_->execute_raw("UPDATE transactions SET exchange_rate = NULL WHERE id = " + std::to_string(nulled));

  auto p = db_->get_budget_progress(food_, "2026-03");
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->budget, 200.0);
  EXPECT_DOUBLE_EQ(p->spent, 100.0);
  EXPECT_DOUBLE_EQ(p->percent, 50.0);
  // Transport has 90 of expenses in March but no budget yet, and without a budget there is no
  // progress to report, not even the spending.
  EXPECT_EQ(db_->get_budget_progress(transport_, "2026-03"), std::nullopt);

  // A budget of zero is still a budget: the 90 spent is reported and the percentage is 0, so no
  // division by zero reaches the caller.
  db_->set_budget(transport_, "2026-03", 0.0, false);
  EXPECT_EQ(db_->get_budget_progress(transport_, "2026-03"), (Database::BudgetProgress{0.0, 90.0, 0.0}));
}

TEST_F(BudgetsTest, AllBudgetProgressOfAMonthInOneList) {
  EXPECT_THAT(db_->get_all_budget_progress(2026, 3), IsEmpty());
  db_->set_budget(transport_, "2026-03", 100.0, false);
  db_->set_budget(food_, "2026-03", 200.0, false);
  db_->set_budget(food_, "2026-04", 999.0, false);
  add_transaction(50.0, Expense, food_, "2026-03-02");
  add_transaction(25.0, Expense, food_, "2026-03-20");
  // Income in a budgeted category leaves its spending at 0. The category still appears in the
  // list, since the budget and not the spending decides that.
  add_transaction(25.0, Income, transport_, "2026-03-20");
  // A budget whose category is gone is left out.
  db_->execute_raw("PRAGMA foreign_keys = OFF");
  // The category id matches no row, so the insert works only while foreign key checks are switched
  // off. They are switched back on straight afterwards for the rest of the test.
  db_->execute_raw("INSERT INTO budgets (category_id, amount, month, rollover) VALUES (987654, 10, '2026-03', 0)");
  db_->execute_raw("PRAGMA foreign_keys = ON");

  auto all = db_->get_all_budget_progress(2026, 3);
  ASSERT_EQ(all.size(), 2u);
  // The list is expected in ascending category id order. Which of the two ids is smaller is worked
  // out here, so the test does not depend on the order in which the categories were created.
  auto lower = std::min(food_, transport_);
  EXPECT_EQ(all[0].category_id, lower);
  // Food has 50 + 25 = 75 spent of 200, which is 37.5 %. The 999 budget for April must not show up
  // in the March figures.
  Database::CategoryBudgetProgress want_food{"Food and Dining", 75.0, 200.0, 37.5, food_};
  Database::CategoryBudgetProgress want_transport{"Transport", 0.0, 100.0, 0.0, transport_};
  EXPECT_EQ(food_ == lower ? all[0] : all[1], want_food);
  EXPECT_EQ(food_ == lower ? all[1] : all[0], want_transport);
}

TEST_F(BudgetsTest, CopyReplacesTheSameCategoryAndKeepsTheOthers) {
  auto shopping = category_id("Shopping");
  db_->set_budget(food_, "2026-02", 200.0, true);
  db_->set_budget(transport_, "2026-02", 80.0, false);
  db_->set_budget(food_, "2026-03", 150.0, false);
  db_->set_budget(shopping, "2026-03", 40.0, false);
  // Food is in both months, so its March amount goes from 150 to 200 and its rollover flag is
  // taken over too. Transport is added, and shopping, which February lacks, stays at 40. March
  // ends with three budgets.
  db_->copy_budgets("2026-02", "2026-03");
  EXPECT_EQ(db_->get_budget(food_, "2026-03")->amount, 200.0);
  EXPECT_TRUE(db_->get_budget(food_, "2026-03")->rollover);
  EXPECT_EQ(db_->get_budget(transport_, "2026-03")->amount, 80.0);
  EXPECT_EQ(db_->get_budget(shopping, "2026-03")->amount, 40.0);
  EXPECT_EQ(db_->list_budgets_for_month("2026-02").size(), 2u);

  db_->copy_budgets("2025-01", "2026-03");  // a month without budgets changes nothing
  EXPECT_EQ(db_->list_budgets_for_month("2026-03").size(), 3u);
}

TEST_F(BudgetsTest, AFailedCopyLeavesTheTargetMonthAsItWas) {
  db_->set_budget(food_, "2026-02", 200.0, false);
  db_->set_budget(transport_, "2026-02", 80.0, false);
  db_->set_budget(food_, "2026-03", 150.0, false);
  // The trigger rejects only the transport amount of 80, so the food row can be copied without
  // error. ABORT undoes just the failing statement; what the copy did before it is undone only if
  // the whole copy runs in one transaction.
  db_->execute_raw(
      "CREATE TRIGGER refuse BEFORE INSERT ON budgets WHEN NEW.amount = 80 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_THROW(db_->copy_budgets("2026-02", "2026-03"), DatabaseError);
  // Food is back at 150 and no transport row was added, so neither the removal of old rows nor a
  // partial copy survives the failure.
  auto march = db_->list_budgets_for_month("2026-03");
  ASSERT_EQ(march.size(), 1u);
  EXPECT_EQ(march[0].amount, 150.0);
}

TEST_F(BudgetsTest, RolloverCarriesEarlierRemaindersBack) {
  // The worked example: March 300; February 250 with 200 spent (on); January 200 with 260 spent
  // (off, ends the walk); December is not looked at.
  db_->set_budget(food_, "2026-03", 300.0, true);
  db_->set_budget(food_, "2026-02", 250.0, true);
  db_->set_budget(food_, "2026-01", 200.0, false);
  db_->set_budget(food_, "2025-12", 400.0, true);
  add_transaction(200.0, Expense, food_, "2026-02-14");
  add_transaction(260.0, Expense, food_, "2026-01-14");
  // February leaves 250 - 200 = 50 and January 200 - 260 = -60, so the carry is -10 and March has
  // 290. A month with rollover off still adds its own remainder before it stops the walk, and
  // overspending carries over as a negative amount.
  EXPECT_EQ(db_->get_budget_with_rollover(food_, "2026-03"), (Database::Rollover{290.0, -10.0}));

  // Without rollover on the month itself, or without a budget the month before: no carry.
  db_->set_budget(transport_, "2026-03", 100.0, false);
  // February has rollover on and 100 unspent, but March has it off, and the flag of the month
  // asked about decides whether the walk starts at all.
  db_->set_budget(transport_, "2026-02", 100.0, true);
  EXPECT_EQ(db_->get_budget_with_rollover(transport_, "2026-03"), (Database::Rollover{100.0, 0.0}));
  // April has no budget, so the walk from May ends at once and does not skip the gap to reach
  // March.
  db_->set_budget(transport_, "2026-05", 100.0, true);
  EXPECT_EQ(db_->get_budget_with_rollover(transport_, "2026-05"), (Database::Rollover{100.0, 0.0}));
  EXPECT_EQ(db_->get_budget_with_rollover(transport_, "2026-06"), std::nullopt);
}

TEST_F(BudgetsTest, RolloverLooksAtMostTwelveMonthsBack) {
  // 14 consecutive rollover months of 100, nothing spent: only the 12 before the month count.
  int y = 2026;
  unsigned m = 12;
  // shift_month changes y and m in place, so the loop fills December 2026 back to November 2025.
  for (int i = 0; i < 14; ++i) {
    db_->set_budget(food_, month_key(y, m), 100.0, true);
    shift_month(y, m, -1);
  }
  add_transaction(30.0, Expense, food_, "2026-11-03");  // the month before: remainder 70
  // The twelve months before December 2026 are November 2026 back to December 2025: 70 + 11 * 100
  // = 1170. Without the limit November 2025 would count as well and the carry would be 1270.
  EXPECT_EQ(db_->get_budget_with_rollover(food_, "2026-12"), (Database::Rollover{100.0 + 1170.0, 1170.0}));
  // Crossing a year boundary: January's walk continues into December of the year before.
  EXPECT_EQ(db_->get_budget_with_rollover(food_, "2026-01"), (Database::Rollover{300.0, 200.0}));
}

TEST_F(BudgetsTest, ThresholdsAreAnnouncedOnceEach) {
  db_->set_budget(food_, "2026-03", 100.0, false);
  // Checks first and then records what was found, as a caller that shows alerts would. The check
  // writes nothing itself, so without the recording step the same thresholds would come back on
  // every call.
  auto announce = [&] {
    auto ts = db_->check_budget_thresholds(food_, "2026-03");
    for (unsigned t : ts) db_->record_notification(food_, "2026-03", t);
    return ts;
  };
  EXPECT_THAT(announce(), IsEmpty());
  add_transaction(75.0, Expense, food_, "2026-03-02");  // exactly 75.0 %
  EXPECT_THAT(announce(), ElementsAre(75u));
  EXPECT_THAT(announce(), IsEmpty());
  add_transaction(15.0, Expense, food_, "2026-03-03");
  EXPECT_THAT(announce(), ElementsAre(90u));
  add_transaction(10.0, Expense, food_, "2026-03-04");
  EXPECT_THAT(announce(), ElementsAre(100u));
  // Spending is now 150 % of the budget. There is no threshold above 100, and the three existing
  // ones are already recorded.
  add_transaction(50.0, Expense, food_, "2026-03-05");
  EXPECT_THAT(announce(), IsEmpty());

  // Raising the budget, or deleting and recreating it, does not bring an alert back that month.
  db_->set_budget(food_, "2026-03", 1000.0, false);
  // Spending is now 850 of 1000, or 85 %, which is past 75 again. The record is kept by category,
  // month and threshold and does not depend on the budget row, so replacing the budget does not
  // clear it.
  add_transaction(700.0, Expense, food_, "2026-03-06");
  EXPECT_THAT(announce(), IsEmpty());
  // Another category or month is announced on its own.
  EXPECT_THAT(db_->check_budget_thresholds(transport_, "2026-03"), IsEmpty());
  db_->set_budget(food_, "2026-04", 10.0, false);
  // 12 of 10 is 120 %, and nothing is recorded for April yet, so all three thresholds are due at
  // once despite the March records.
  add_transaction(12.0, Expense, food_, "2026-04-01");
  EXPECT_THAT(db_->check_budget_thresholds(food_, "2026-04"), ElementsAre(75u, 90u, 100u));
}

TEST_F(BudgetsTest, OneExpenseCrossingAllThresholdsGivesThemLowestFirst) {
  db_->set_budget(food_, "2026-03", 100.0, false);
  add_transaction(50.0, Expense, food_, "2026-03-02");
  EXPECT_THAT(db_->check_budget_thresholds(food_, "2026-03"), IsEmpty());
  // Spending jumps from 50 % to 120 % in one step. Each threshold passed is reported, not just the
  // highest one.
  add_transaction(70.0, Expense, food_, "2026-03-03");
  EXPECT_THAT(db_->check_budget_thresholds(food_, "2026-03"), ElementsAre(75u, 90u, 100u));
  EXPECT_EQ(count_rows("budget_notifications"), 0);  // checking records nothing
}

TEST_F(BudgetsTest, RecordingKeepsTheFirstTimeStamp) {
  {
    // The inner block ends this clock's scope before the later clock is set, so the two recordings
    // happen a week apart.
    ScopedClock at(LocalDateTime{make_date(2026, 3, 2), 8, 15, 30});
    db_->record_notification(food_, "2026-03", 75);
  }
  ScopedClock later(LocalDateTime{make_date(2026, 3, 9), 10, 0, 0});
  db_->record_notification(food_, "2026-03", 75);
  EXPECT_TRUE(db_->has_notification_been_sent(food_, "2026-03", 75));
  EXPECT_FALSE(db_->has_notification_been_sent(food_, "2026-03", 90));
  // The query has no filter, so the second step returning false also proves that the repeated
  // recording added no row. The stored time is that of the first call.
  auto st = db_->prepare("SELECT notified_at FROM budget_notifications");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.get_text(0), "2026-03-02T08:15:30+00:00");
  EXPECT_FALSE(st.step());
}

// One row of the period table: the cycle mode, further settings to store as text, the date asked
// about and the expected period. Both start and end belong to the period.
struct PeriodCase {
  const char* mode;
  std::vector<std::pair<const char*, const char*>> settings;
  const char* date;
  const char* start;
  const char* end;
};

TEST_F(BudgetsTest, PeriodsOfEachCycleAcrossMonthBoundaries) {
  // Payday day 31 is cut to the month's length: a period starts on 28 February and ends on 30
  // March, the day before the next start. A missing or unusable start day counts as 1. Rolling
  // periods are counted from the anchor in both directions: with 30 days from 1 January, the next
  // ones start on 31 January and 2 March, and the one before on 2 December. Without a usable
  // anchor the period starts on the date itself, and an unusable length becomes 30. An unknown
  // mode behaves like calendar.
  const PeriodCase cases[] = {
      {"calendar", {}, "2026-01-31", "2026-01-01", "2026-01-31"},
      {"calendar", {}, "2026-02-01", "2026-02-01", "2026-02-28"},
      {"something", {}, "2024-02-10", "2024-02-01", "2024-02-29"},
      {"payday", {{"budget_cycle_start_day", "25"}}, "2026-03-10", "2026-02-25", "2026-03-24"},
      {"payday", {{"budget_cycle_start_day", "25"}}, "2026-03-24", "2026-02-25", "2026-03-24"},
      {"payday", {{"budget_cycle_start_day", "25"}}, "2026-03-25", "2026-03-25", "2026-04-24"},
      {"payday", {{"budget_cycle_start_day", "+25"}}, "2026-01-05", "2025-12-25", "2026-01-24"},
      {"payday", {{"budget_cycle_start_day", "31"}}, "2026-02-28", "2026-02-28", "2026-03-30"},
      {"payday", {{"budget_cycle_start_day", "31"}}, "2026-04-15", "2026-03-31", "2026-04-29"},
      {"payday", {{"budget_cycle_start_day", "31"}}, "2026-04-30", "2026-04-30", "2026-05-30"},
      {"payday", {{"budget_cycle_start_day", "1"}}, "2026-02-14", "2026-02-01", "2026-02-28"},
      {"payday", {}, "2026-02-14", "2026-02-01", "2026-02-28"},
      {"payday", {{"budget_cycle_start_day", "0"}}, "2026-02-14", "2026-02-01", "2026-02-28"},
      {"payday", {{"budget_cycle_start_day", "-5"}}, "2026-02-14", "2026-02-01", "2026-02-28"},
      {"payday", {{"budget_cycle_start_day", " 5"}}, "2026-02-14", "2026-02-01", "2026-02-28"},
      {"rolling", {{"budget_cycle_anchor", "2026-01-01"}}, "2026-03-05", "2026-03-02", "2026-03-31"},
      {"rolling", {{"budget_cycle_anchor", "2026-01-01"}}, "2026-03-31", "2026-03-02", "2026-03-31"},
      {"rolling", {{"budget_cycle_anchor", "2026-01-01"}}, "2026-04-01", "2026-04-01", "2026-04-30"},
      {"rolling", {{"budget_cycle_anchor", "2026-01-01"}}, "2025-12-02", "2025-12-02", "2025-12-31"},
      {"rolling", {{"budget_cycle_anchor", "2026-01-01"}}, "2025-12-01", "2025-11-02", "2025-12-01"},
      {"rolling", {{"budget_cycle_anchor", "2026-01-01"}, {"budget_cycle_days", "+7"}}, "2026-01-29", "2026-01-29",
       "2026-02-04"},
      {"rolling", {}, "2026-03-05", "2026-03-05", "2026-04-03"},
      {"rolling", {{"budget_cycle_anchor", "not a date"}}, "2026-03-05", "2026-03-05", "2026-04-03"},
      {"rolling", {{"budget_cycle_anchor", "2026-01-01"}, {"budget_cycle_days", "0"}}, "2026-03-05", "2026-03-02",
       "2026-03-31"},
      {"rolling", {{"budget_cycle_anchor", "2026-01-01"}, {"budget_cycle_days", "-30"}}, "2026-03-05", "2026-03-02",
       "2026-03-31"},
      {"rolling", {{"budget_cycle_anchor", "2026-01-01"}, {"budget_cycle_days", "abc"}}, "2026-03-05",
       "2026-03-02", "2026-03-31"},
  };
  for (const auto& c : cases) {
    // Settings are cleared for each case, since an anchor or start day left from the case before
    // would hide the defaults that the cases with few settings test.
    db_->execute_raw("DELETE FROM settings");
    db_->set_setting("budget_cycle_mode", c.mode);
    for (const auto& [k, v] : c.settings) db_->set_setting(k, v);
    auto p = db_->get_budget_period(*parse_date(c.date));
    EXPECT_EQ(format_date(p.start), c.start) << c.mode << " " << c.date;
    EXPECT_EQ(format_date(p.end), c.end) << c.mode << " " << c.date;
  }
}

TEST_F(BudgetsTest, PeriodFallsBackToTheCalendarWhenSettingsCannotBeRead) {
  // With the table gone, reading the mode fails outright. The period must still come back as the
  // calendar month instead of an exception.
  db_->execute_raw("DROP TABLE settings");
  auto p = db_->get_budget_period(make_date(2026, 2, 14));
  EXPECT_EQ(p, (Database::BudgetPeriod{make_date(2026, 2, 1), make_date(2026, 2, 28)}));
}

TEST_F(BudgetsTest, SafeToSpend) {
  db_->set_budget(food_, "2026-03", 600.0, false);
  // The budgets add up to 1000. March expenses are 300 + 100 = 400, including the category without
  // a budget, so 600 remains; income and the April expense do not change that.
  db_->set_budget(transport_, "2026-03", 400.0, true);
  add_transaction(300.0, Expense, food_, "2026-03-02");
  add_transaction(100.0, Expense, category_id("Shopping"), "2026-03-05");  // no budget: still counts
  add_transaction(900.0, Income, food_, "2026-03-05");
  add_transaction(50.0, Expense, food_, "2026-04-01");

  struct Case {
    Date today;
    const char* month;
    Database::SafeToSpend want;
  };
  // Days left run from today to the end of the month asked for, without today and at least 1. On
  // 11 March that is 31 - 11 = 20, and 600 / 20 * 0.9 = 27 per day, so a tenth is held back. For
  // June, seen from 11 March, it is 20 + 30 + 31 + 30 = 111 days, with nothing budgeted or spent.
  const Case cases[] = {
      {make_date(2026, 3, 11), "2026-03", {27.0, 600.0, 20}},
      {make_date(2026, 3, 1), "2026-03", {600.0 / 30 * 0.9, 600.0, 30}},
      {make_date(2026, 3, 31), "2026-03", {600.0 * 0.9, 600.0, 1}},
      {make_date(2026, 5, 10), "2026-03", {600.0 * 0.9, 600.0, 1}},  // a past month
      {make_date(2026, 3, 11), "2026-06", {0.0, 0.0, 111}},
  };
  for (const auto& c : cases) {
    // Today comes from the clock, not from a parameter, so each case sets its own clock, which
    // lasts for one pass of the loop.
    ScopedClock at(c.today);
    auto s = db_->get_safe_to_spend(c.month);
    EXPECT_EQ(s.days_left, c.want.days_left) << format_date(c.today) << " " << c.month;
    // The amounts come from divisions and a factor of 0.9, so they are compared with a small
    // tolerance, while the day count is exact.
    EXPECT_NEAR(s.remaining, c.want.remaining, 1e-9) << format_date(c.today) << " " << c.month;
    EXPECT_NEAR(s.per_day, c.want.per_day, 1e-9) << format_date(c.today) << " " << c.month;
  }

  ScopedClock at(make_date(2026, 4, 10));
  // April has 50 spent and no budget. The remainder is shown as negative, but the daily amount
  // stops at 0.
  auto over = db_->get_safe_to_spend("2026-04");
  EXPECT_DOUBLE_EQ(over.remaining, -50.0);
  EXPECT_EQ(over.per_day, 0.0);
  EXPECT_EQ(over.days_left, 20u);
  // An unreadable year or month part is today's.
  EXPECT_EQ(db_->get_safe_to_spend("20x6-04").days_left, 20u);
  // The clock still says 10 April 2026, so replacing the unreadable part gives April 2026 again,
  // with 30 - 10 = 20 days left.
  EXPECT_EQ(db_->get_safe_to_spend("2026-xx").days_left, 20u);
}

}  // namespace
}  // namespace pursly
