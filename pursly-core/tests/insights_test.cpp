// Spending anomalies, the no-spend streak and the achievements, each at the edges of its rules.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "store/database.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

constexpr auto kExpense = TransactionType::Expense;
constexpr auto kIncome = TransactionType::Income;

// Plain-SQL seeding on any database file (each case of a table gets a fresh one).
void add_tx(const Database& db, double amount, TransactionType type, Id category, Date date) {
  // The row goes in through plain SQL with a rate of 1.0 and a fixed created_at, so a test's
  // outcome depends on the amount, type, category and date it passes and not on the clock. The
  // placeholders ?1 to ?4 are filled in the order of the bind_all arguments.
  db.prepare(
        "INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, date, created_at) "
        "VALUES (?1, ?2, ?3, 'USD', 1.0, ?4, '2026-01-01T00:00:00+00:00')")
      .bind_all(amount, to_db_str(type), category, date)
      .run();
}

// The month is text such as "2025-03", the form in which the tests below write it by hand and in
// which month_key delivers it for the generated months.
void add_budget(const Database& db, Id category, double amount, const std::string& month) {
  db.prepare("INSERT INTO budgets (category_id, amount, month) VALUES (?1, ?2, ?3)")
      .bind_all(category, amount, month)
      .run();
}

// db_ and dir_ come from the base fixture. Tests with one scenario use db_, while table tests take
// a database from fresh() for each case, so that rows of one case cannot change the sums, streaks
// or earned marks of the next.
class Insights : public test::TempDb {
 protected:
  // A new empty database for one case of a table.
  std::shared_ptr<Database> fresh() {
    // The counter goes up with each call, giving case0.db, case1.db and so on in the test's own
    // folder. Two calls within one test therefore open two separate files.
    return Database::open(dir_ / fmt::format("case{}.db", cases_++));
  }
  int cases_ = 0;
};

// --- anomalies ---

struct Months {
  double m3, m2, m1, now;  // Groceries expenses three, two and one months before March 2025, then March
};

TEST_F(Insights, AnomalyThresholdsAtTheirEdges) {
  // The order of want matters: results are compared position by position, with the category entry
  // ahead of the total entry even when both have the same deviation. The deviation is the distance
  // from the mean in money, not in percent: 226 against 150 gives 76, shown as 50 % because 76 /
  // 150 = 0.506 is cut.
  struct Case {
    Months groceries;
    std::vector<std::pair<std::string, double>> want;  // message, deviation
  };
  const std::string up = "Total spending is up ";
  const std::string down = "Total spending is down ";
  const std::string tail = "% compared to your 3-month average";
  const Case cases[] = {
      // Previous months 200, 0, 100: the empty month is left out, mean 150; 225 is not above 1.5 x 150.
      {{200, 0, 100, 225}, {{up + "50" + tail, 75}}},
      {{200, 0, 100, 226},
       {{"Groceries is 50% above your 3-month average (226 vs 150)", 76}, {up + "50" + tail, 76}}},
      {{40, 40, 40, 19.99},
       {{"Groceries is 50% below your 3-month average (20 vs 40)", 20.01}, {down + "50" + tail, 20.01}}},
      {{40, 40, 40, 20}, {{down + "50" + tail, 20}}},
      // A mean of 10 or less never gives "below".
      {{10, 10, 10, 1}, {{down + "90" + tail, 9}}},
      // Both percentages are cut toward zero, as the recap's change badge is.
      {{11, 11, 11, 5},
       {{"Groceries is 54% below your 3-month average (5 vs 11)", 6}, {down + "54" + tail, 6}}},
      {{2104.81, 2104.81, 2104.81, 7.27},
       {{"Groceries is 99% below your 3-month average (7 vs 2105)", 2097.54}, {down + "99" + tail, 2097.54}}},
      // No spending before: only the "new" entry, no total entry.
      {{0, 0, 0, 30}, {{"New spending in Groceries this month (30)", 30}}},
      // Nothing spent this month (an empty or future month): no entry at all, whatever came before.
      {{500, 500, 500, 0}, {}},
      // Exactly 20 % either way is no change.
      {{100, 100, 100, 120}, {}},
      {{100, 100, 100, 80}, {}},
      {{0, 0, 0, 0}, {}},
  };
  // The id is looked up in db_ but used in the databases made by fresh(). That works as long as
  // each new database is seeded with the same categories under the same ids; the other table tests
  // rely on this too.
  const Id groceries = category_id("Groceries");
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {} {}", c.groceries.m3, c.groceries.m2, c.groceries.m1, c.groceries.now));
    auto db = fresh();
    // The days sit at month borders: the last of December, the first of January, the last of
    // February and the first of March. A window that starts or ends a day off would move an amount
    // into the wrong month and change the mean.
    const Date days[] = {make_date(2024, 12, 31), make_date(2025, 1, 1), make_date(2025, 2, 28), make_date(2025, 3, 1)};
    const double amounts[] = {c.groceries.m3, c.groceries.m2, c.groceries.m1, c.groceries.now};
    // A zero in the table means that the month gets no row at all, not a row with amount zero.
    // This is how the empty month of the first two cases comes about, where the mean is (200 +
    // 100) / 2 = 150.
    for (int i = 0; i < 4; ++i)
      if (amounts[i] > 0) add_tx(*db, amounts[i], kExpense, groceries, days[i]);
    // Income never counts.
    add_tx(*db, 5000, kIncome, category_id("Salary", kIncome), make_date(2025, 3, 2));

    auto got = db->detect_anomalies(2025, 3);
    // A wrong count has to stop the test here, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].message, c.want[i].first);
      // Differences such as 40 - 19.99 have no exact binary form, hence the small tolerance.
      EXPECT_NEAR(got[i].deviation, c.want[i].second, 1e-9);
      const bool is_total = got[i].message.starts_with("Total");
      // The total entry belongs to no category and must carry an empty id; a category entry must
      // carry the id of the category it speaks of.
      EXPECT_EQ(got[i].category_id, is_total ? std::nullopt : std::optional<Id>(groceries));
    }
  }
}

// Seven categories get 10, 20 and so on up to 70 in March with nothing spent before, so each
// qualifies as "new" with its whole amount as the deviation. Five are kept, 70 down to 30, which
// leaves out Groceries with 10 and Transport with 20.
TEST_F(Insights, AnomaliesKeepTheFiveLargestDeviations) {
  const char* names[] = {"Groceries", "Transport", "Utilities", "Entertainment", "Shopping", "Health", "Education"};
  double amount = 10;
  for (const char* name : names) {
    add_transaction(amount, kExpense, category_id(name), "2025-03-05");
    amount += 10;
  }
  auto got = db_->detect_anomalies(2025, 3);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].message, "New spending in Education this month (70)");
  EXPECT_EQ(got[4].message, "New spending in Utilities this month (30)");
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i - 1].deviation, got[i].deviation);
  // A month number outside the calendar gives an empty list and does not throw.
  EXPECT_TRUE(db_->detect_anomalies(2025, 13).empty());
}

// --- no-spend streak ---

TEST_F(Insights, StreakCountsBackToTheLastExpenseAcrossMonths) {
  // The expense on 26 February is the day the streak counts back to, and that day itself is not
  // part of it. The income on 1 March lies inside the counted span to show that it changes
  // nothing.
  const Id food = category_id("Food and Dining");
  const Id salary = category_id("Salary", kIncome);
  EXPECT_EQ(db_->get_no_spend_streak(make_date(2025, 3, 3)), 0);  // empty ledger

  add_tx(*db_, 12, kExpense, food, make_date(2025, 2, 26));
  add_tx(*db_, 900, kIncome, salary, make_date(2025, 3, 1));  // income never breaks it
  struct Case {
    Date day;
    int want;
  };
  // The last three cases show the upper limit. 26 February 2026 is 365 days after the expense and
  // gives 365, the next day gives 366, and a day years later still gives 366.
  const Case cases[] = {
      {make_date(2025, 2, 26), 0},  // a day with an expense
      {make_date(2025, 2, 27), 1},
      {make_date(2025, 3, 3), 5},   // 27 and 28 February, 1 to 3 March
      {make_date(2025, 2, 25), 0},  // before the first transaction
      {make_date(2026, 2, 26), 365},
      {make_date(2026, 2, 27), 366},
      {make_date(2030, 1, 1), 366},
  };
  for (const auto& c : cases) EXPECT_EQ(db_->get_no_spend_streak(c.day), c.want) << format_date(c.day);
}

TEST_F(Insights, StreakCountsNoDayBeforeTheFirstTransaction) {
  // With no expense in the ledger, the first transaction sets the start, and its day counts: 1
  // January gives 1 and 10 January gives 10. The day before it gives 0.
  add_tx(*db_, 900, kIncome, category_id("Salary", kIncome), make_date(2025, 1, 1));
  EXPECT_EQ(db_->get_no_spend_streak(make_date(2025, 1, 1)), 1);
  EXPECT_EQ(db_->get_no_spend_streak(make_date(2025, 1, 10)), 10);
  EXPECT_EQ(db_->get_no_spend_streak(make_date(2024, 12, 31)), 0);
}

// --- achievements ---

const Date kToday = make_date(2025, 4, 10);

// The goal is reached, a recurring rule exists and the March budget is not overspent, which are
// conditions that earn achievements elsewhere in these tests. Without a single transaction none of
// them may be awarded.
TEST_F(Insights, EmptyLedgerEarnsNothing) {
  db_->prepare("INSERT INTO savings_goals (name, target, saved) VALUES ('Bike', 100, 100)").run();
  db_->prepare(
         "INSERT INTO recurring_transactions (amount, type, category_id, frequency, start_date) "
         "VALUES (5, 'expense', ?1, 'monthly', '2025-01-01')")
      .bind_all(category_id("Utilities"))
      .run();
  add_budget(*db_, category_id("Groceries"), 100, "2025-03");
  EXPECT_TRUE(db_->check_and_award_achievements(kToday).empty());
}

// Each case seeds a new database and states the full list of names to be earned, in order. A seed
// must therefore avoid meeting any other rule by accident, which is what the small helpers at the
// top take care of.
TEST_F(Insights, EachAchievementJustBelowAndAtItsEdge) {
  const Id salary = category_id("Salary", kIncome);
  const Id groceries = category_id("Groceries");
  const Id transport = category_id("Transport");
  // Seeding that earns only "First Transaction" on its own: an income on the day itself.
  auto base = [&](const Database& db) { add_tx(db, 1, kIncome, salary, kToday); };
  // An expense today keeps older seeds from earning the no-spend streaks.
  auto spend_today = [&](const Database& db) { add_tx(db, 1, kExpense, transport, kToday); };
  auto n_income = [&](int n) {
    // The returned lambda runs later, when n is gone from the stack, so it captures by value. The
    // other seed makers below do the same with their parameters.
    return [=](const Database& db) {
      // One transaction around the loop saves a commit per row, which counts with up to 1000
      // inserts.
      SqlTransaction tx(db);
      for (int i = 0; i < n; ++i) add_tx(db, 1, kIncome, salary, kToday);
      tx.commit();
    };
  };
  auto expense_days_ago = [&](int days) {
    // The day of the expense does not count, so an expense `days` ago gives a streak of exactly
    // `days`. For 7, the expense falls on 3 April and the free days are 4 to 10 April.
    return [=](const Database& db) { add_tx(db, 3, kExpense, groceries, add_days(kToday, -days)); };
  };
  // The helper adds `done` finished goals and then one more that lacks `short_by`. With short_by 0
  // that last goal is finished too, so goals(3, 0) makes four completed goals and goals(4, 0)
  // makes five.
  auto goals = [&](int done, double short_by) {
    return [=](const Database& db) {
      base(db);
      for (int i = 0; i < done; ++i)
        db.prepare("INSERT INTO savings_goals (name, target, saved) VALUES ('G', 100, 100)").run();
      db.prepare("INSERT INTO savings_goals (name, target, saved) VALUES ('Short', 100, ?1)").bind_all(100 - short_by).run();
    };
  };
  // The active flag is stored as given. The case with false expects the award all the same, since
  // having a rule is enough even while it is paused.
  auto rule = [&](bool active) {
    return [=](const Database& db) {
      base(db);
      db.prepare(
            "INSERT INTO recurring_transactions (amount, type, category_id, frequency, start_date, active) "
            "VALUES (5, 'expense', ?1, 'monthly', '2025-01-01', ?2)")
          .bind_all(groceries, active)
          .run();
    };
  };
  // `months` budgets of 100 before April 2025, spending 100 in each; the oldest one overspent by `over`.
  auto budget_months = [&](int months, double over) {
    return [=](const Database& db) {
      // An income in 2020 puts the first transaction long before the oldest budget month. Months
      // before the first transaction's month do not count, so without this row the result would
      // depend on where the budget spending starts.
      add_tx(db, 1, kIncome, salary, make_date(2020, 1, 1));
      spend_today(db);
      int y = 2025;
      unsigned m = 4;
      // The walk goes backwards from April: i = 1 is March 2025 and i = months is the oldest.
      // budget_months(3, 0.01) overspends January, so the unbroken run is March and February, two
      // months and one short of the next award.
      for (int i = 1; i <= months; ++i) {
        shift_month(y, m, -1);
        add_budget(db, groceries, 100, month_key(y, m));
        add_tx(db, i == months ? 100 + over : 100, kExpense, groceries, make_date(y, m, 15));
      }
    };
  };
  // March is the month before kToday, the one the savings rule looks at. 1000 earned and 500 spent
  // saves exactly half and is not enough; 499.99 spent is. Zero adds no row, so march(0, 0) leaves
  // March without income.
  auto march = [&](double income, double expense) {
    return [=](const Database& db) {
      base(db);
      spend_today(db);
      if (income > 0) add_tx(db, income, kIncome, salary, make_date(2025, 3, 3));
      if (expense > 0) add_tx(db, expense, kExpense, transport, make_date(2025, 3, 4));
    };
  };
  // One expense per category, taken from the front of the list. The list is indexed without a
  // check, so n must not exceed the number of seeded expense categories.
  auto categories_used = [&](int n) {
    return [=](const Database& db) {
      auto cats = db.list_categories(kExpense);
      for (int i = 0; i < n; ++i) add_tx(db, 1, kExpense, cats[static_cast<std::size_t>(i)].id, kToday);
    };
  };

  using Seed = std::function<void(const Database&)>;
  struct Case {
    const char* what;
    Seed seed;
    std::vector<std::string> want;
  };
  const std::string first = "First Transaction";
  const Case cases[] = {
      {"1 transaction", n_income(1), {first}},
      {"99 transactions", n_income(99), {first}},
      {"100 transactions", n_income(100), {first, "100 Transactions"}},
      {"499 transactions", n_income(499), {first, "100 Transactions"}},
      {"500 transactions", n_income(500), {first, "100 Transactions", "500 Transactions"}},
      {"999 transactions", n_income(999), {first, "100 Transactions", "500 Transactions"}},
      {"1000 transactions", n_income(1000), {first, "100 Transactions", "500 Transactions", "1000 Transactions"}},
      {"streak 6", expense_days_ago(6), {first}},
      {"streak 7", expense_days_ago(7), {first, "7-Day No-Spend"}},
      {"streak 13", expense_days_ago(13), {first, "7-Day No-Spend"}},
      {"streak 14", expense_days_ago(14), {first, "7-Day No-Spend", "Streak Champion"}},
      {"streak 29", expense_days_ago(29), {first, "7-Day No-Spend", "Streak Champion"}},
      {"streak 30", expense_days_ago(30), {first, "7-Day No-Spend", "Streak Champion", "30-Day No-Spend"}},
      {"goal short by a cent", goals(0, 0.01), {first}},
      {"goal reached exactly", goals(0, 0), {first, "First Goal Completed"}},
      {"4 goals", goals(3, 0), {first, "First Goal Completed"}},
      {"5 goals", goals(4, 0), {first, "First Goal Completed", "5 Goals Completed"}},
      {"paused rule", rule(false), {first, "First Recurring"}},
      {"previous month over by a cent", budget_months(1, 0.01), {first}},
      {"previous month spent exactly the budget", budget_months(1, 0), {first, "Month Under Budget"}},
      {"2 budget months", budget_months(3, 0.01), {first, "Month Under Budget"}},
      {"3 budget months", budget_months(3, 0), {first, "Month Under Budget", "3 Months Under Budget"}},
      {"5 budget months", budget_months(6, 0.01), {first, "Month Under Budget", "3 Months Under Budget"}},
      {"6 budget months", budget_months(6, 0),
       {first, "Month Under Budget", "3 Months Under Budget", "Budget Streak 6mo"}},
      {"11 budget months", budget_months(12, 0.01),
       {first, "Month Under Budget", "3 Months Under Budget", "Budget Streak 6mo"}},
      {"12 budget months", budget_months(12, 0),
       {first, "Month Under Budget", "3 Months Under Budget", "Budget Streak 6mo", "Year Under Budget"}},
      {"saved exactly half", march(1000, 500), {first}},
      {"saved over half", march(1000, 499.99), {first, "Big Saver"}},
      {"no income", march(0, 0), {first}},
      {"9 categories", categories_used(9), {first}},
      {"10 categories", categories_used(10), {first, "Category Master"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = fresh();
    c.seed(*db);
    ScopedClock clock(LocalDateTime{kToday, 9, 5, 7});
    // The whole vector is compared, so an award too many, one missing or a different order fails
    // the case.
    EXPECT_EQ(db->check_and_award_achievements(kToday), c.want);
    EXPECT_TRUE(db->check_and_award_achievements(kToday).empty());  // earned once
  }
}

TEST_F(Insights, BudgetMonthsNeedThePreviousMonthAndTrackedSpending) {
  const Id groceries = category_id("Groceries");
  // Older months all kept, but March has no budget.
  const Id transport = category_id("Transport");
  add_tx(*db_, 1, kIncome, category_id("Salary", kIncome), make_date(2020, 1, 1));
  add_tx(*db_, 1, kExpense, transport, kToday);
  // February, January and December are three months kept in a row, yet they earn nothing: the run
  // is counted back from the previous month, and March without a budget ends it at once.
  for (const char* m : {"2025-02", "2025-01", "2024-12"}) add_budget(*db_, groceries, 100, m);
  EXPECT_EQ(db_->check_and_award_achievements(kToday), std::vector<std::string>{"First Transaction"});

  // Months before the first transaction's month were not tracked and do not count.
  auto db = fresh();
  add_tx(*db, 20, kExpense, groceries, make_date(2025, 2, 15));
  add_tx(*db, 1, kExpense, transport, kToday);
  // Four months have budgets, but the ledger starts on 15 February, so March and February count
  // and January and December do not. Two months earn "Month Under Budget"; counting the earlier
  // ones would add "3 Months Under Budget".
  for (const char* m : {"2025-03", "2025-02", "2025-01", "2024-12"}) add_budget(*db, groceries, 100, m);
  EXPECT_EQ(db->check_and_award_achievements(kToday),
            (std::vector<std::string>{"First Transaction", "Month Under Budget"}));
}

TEST_F(Insights, AFailedAwardLeavesNothingEarnedThatWasNotAnnounced) {
  const Id salary = category_id("Salary", kIncome);
  for (int i = 0; i < 100; ++i) add_tx(*db_, 1, kIncome, salary, kToday);
  // The trigger lets the award of "First Transaction" through and refuses the next one.
  // RAISE(ABORT) takes back just the statement that failed, so undoing the earlier award is up to
  // the transaction of the function under test.
  db_->execute_raw(
      "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON achievements WHEN NEW.name = '100 Transactions' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_THROW(db_->check_and_award_achievements(kToday), DatabaseError);
  for (const auto& a : db_->list_achievements()) EXPECT_FALSE(a.earned_at) << a.name;

  db_->execute_raw("DROP TRIGGER refuse");
  // Once the trigger is gone, both names are reported. Had the first award survived the failure,
  // it would be missing here and the user would not hear of it.
  EXPECT_EQ(db_->check_and_award_achievements(kToday),
            (std::vector<std::string>{"First Transaction", "100 Transactions"}));
}

TEST_F(Insights, AwardAndListAchievements) {
  ScopedClock clock(LocalDateTime{kToday, 9, 5, 7});
  auto before = db_->list_achievements();
  // The size is asserted first because the next line reads element 0. The list holds the
  // achievements that are not earned yet as well, with an empty earned_at.
  ASSERT_EQ(before.size(), 16u);
  EXPECT_EQ(before[0].name, "First Transaction");
  for (const auto& a : before) EXPECT_FALSE(a.earned_at) << a.name;

  // True means that this call earned it. An achievement already earned and a name that does not
  // exist both give false, without an exception.
  EXPECT_TRUE(db_->award_achievement("Big Saver"));
  EXPECT_FALSE(db_->award_achievement("Big Saver"));
  EXPECT_FALSE(db_->award_achievement("No Such Thing"));
  {
    // The clock moves to the next midnight inside this block, so a repeated award that overwrote
    // the timestamp would show up as another date in the check below.
    ScopedClock later(LocalDateTime{add_days(kToday, 1), 0, 0, 0});
    EXPECT_FALSE(db_->award_achievement("Big Saver"));
  }
  for (const auto& a : db_->list_achievements()) {
    if (a.name == "Big Saver") {
      EXPECT_EQ(a.earned_at, "2025-04-10 09:05:07");  // the first award stays
    } else {
      EXPECT_FALSE(a.earned_at) << a.name;
    }
  }
}

}  // namespace
}  // namespace pursly
