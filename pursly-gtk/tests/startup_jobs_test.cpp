// Start-up jobs and notices on real database files, with the clock set and the notifications
// captured: what is sent, what is written, and that nothing stops the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/exchange.hpp"
#include "shell/startup_jobs_logic.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using startup::CommandNotice;
using startup::Toast;

// Checks start-up work in two halves: the functions that decide and word things are called
// directly with sample values, and the jobs run against a temporary database through the
// StartupJobs fixture. There, run_jobs() does what happens before the window and run_notices()
// what happens after it, with recorders in place of the real notifiers. Database and recorders
// last for one test, so a second call acts as the next start: settings and sent marks carry over,
// and the recorders' lists keep growing. The fixture's tests set the clock first, since due dates,
// month totals and reminder windows are counted from it.
Date d(int y, unsigned m, unsigned day) { return make_date(y, m, day); }

struct InAppRecord {
  std::string id, title, body;
  bool operator==(const InAppRecord&) const = default;
};

class RecordingInApp final : public startup::InAppNotifier {
 public:
  // The views may point at text that is gone after the call, so the strings are copied. The
  // interface makes send() const, which is why the list is mutable.
  void send(std::string_view id, std::string_view title, std::string_view body) const override {
    sent.push_back({std::string(id), std::string(title), std::string(body)});
  }
  mutable std::vector<InAppRecord> sent;
};

class RecordingCommand final : public Notifier {
 public:
  void send(std::string_view title, std::string_view body, std::string_view urgency) const override {
    sent.push_back({std::string(title), std::string(body), std::string(urgency)});
  }
  mutable std::vector<CommandNotice> sent;
};

// No test may reach the network: every rate lookup fails.
class NoRates final : public RateFetcher {
 public:
  RateMap fetch(std::string_view) const override { throw std::runtime_error("offline"); }
};

// --- decisions and texts ---

TEST(StartupDecisions, MonthlySummaryIsDueAfterSevenDaysOrWithoutAReadableDate) {
  const Date today = d(2026, 3, 15);
  struct Case {
    std::optional<std::string> stored;
    bool due;
  };
  // Seven days is the limit: from 9 March to 15 March is 6, from 8 March is 7. A date that does
  // not exist, such as 30 February, counts like no date, so the summary is due.
  const Case cases[] = {
      {std::nullopt, true},   {"2026-03-09", false},  // six days ago
      {"2026-03-08", true},                           // seven days ago
      {"2026-03-15", false},  {"2026-04-01", false},  // today, the future
      {"not a date", true},   {"2026-02-30", true},   {"", true},
      {"2026-3-8", true},  // stored dates are read leniently
  };
  for (const auto& c : cases) EXPECT_EQ(startup::digest_due(c.stored, today), c.due) << c.stored.value_or("(none)");
}

TEST(StartupDecisions, BackupReminderNeedsThirtyDaysAndMoreThanFiftyTransactions) {
  const Date today = d(2026, 3, 31);
  struct Case {
    std::optional<std::string> last_backup;
    std::optional<std::int64_t> count;
    bool due;
  };
  // Both conditions have to hold: 51 transactions are enough, 50 are not, even without any backup.
  // A date that cannot be read counts as never backed up, while an unknown count gives no
  // reminder.
  const Case cases[] = {
      {std::nullopt, 50, false}, {std::nullopt, 51, true},   {"2026-03-02", 51, false},  // 29 days
      {"2026-03-01", 51, true},                                                          // 30 days
      {"2026-03-01", 50, false}, {"garbage", 51, true},      {std::nullopt, std::nullopt, false},
      {"2026-04-10", 500, false},  // a date in the future is recent
  };
  for (const auto& c : cases)
    EXPECT_EQ(startup::backup_reminder_due(c.last_backup, today, c.count), c.due)
        << c.last_backup.value_or("(none)") << " / " << c.count.value_or(-1);
}

TEST(StartupDecisions, BillTextsAndReminderWindow) {
  EXPECT_EQ(startup::bill_body("Utilities", 80, "EUR", 0), "Utilities (80.00 EUR) is due today");
  EXPECT_EQ(startup::bill_body("Utilities", 80.5, "EUR", 1), "Utilities (80.50 EUR) is due tomorrow");
  EXPECT_EQ(startup::bill_body("Bill", 12.345, "USD", 9), "Bill (12.35 USD) is due in 9 days");
  struct Case {
    std::int64_t days;
    int reminder;
    bool reminded;
  };
  // A bill is reminded when the days left are no more than its reminder days: 3 against 3 is in, 5
  // against 3 is out, and so is 2 against -1.
  const Case cases[] = {{0, 0, true}, {1, 0, false}, {3, 3, true}, {5, 3, false}, {14, 14, true}, {2, -1, false}};
  for (const auto& c : cases)
    EXPECT_EQ(startup::bill_in_reminder_window(c.days, c.reminder), c.reminded) << c.days << " vs " << c.reminder;
  EXPECT_EQ(startup::days_until(d(2026, 2, 27), d(2026, 3, 2)), 3);  // across a month end
}

TEST(StartupDecisions, BudgetAlertTextsAndDaysLeft) {
  EXPECT_EQ(startup::days_left_in_month(d(2026, 1, 31)), 0u);
  EXPECT_EQ(startup::days_left_in_month(d(2024, 2, 10)), 19u);
  EXPECT_EQ(startup::budget_alert_body(90, "Food and Dining", 270, 300, "USD", 0),
            "Budget alert: You've used 90% of your Food and Dining budget (270.00 of 300.00 USD) with 0 days left");
  // At threshold 100 the wording changes: the percentage and the days left, here 4, are not part
  // of the text.
  EXPECT_EQ(startup::budget_alert_body(100, "Travel", 612.5, 600, "EUR", 4),
            "Over budget: Travel spending (612.50 EUR) exceeded your 600.00 EUR limit");
  EXPECT_EQ(startup::budget_notification_id(7, 75), "budget-7-75");
}

TEST(StartupDecisions, AtMostFiveRecurringTransactionsAreAnnouncedOneByOne) {
  std::vector<recurring::GeneratedInfo> five(5, {"Rent", "USD", 950});
  const auto single = startup::recurring_notices(five);
  ASSERT_EQ(single.size(), 5u);
  EXPECT_EQ(single[0], (CommandNotice{"Recurring Transaction", "Rent: 950.00 USD", "normal"}));

  // One more than five, and the single notices give way to one with only the number. An empty list
  // gives no notice at all rather than one saying 0.
  auto six = five;
  six.push_back({"Gym", "EUR", 30});
  EXPECT_EQ(startup::recurring_notices(six),
            (std::vector<CommandNotice>{{"Recurring Transactions", "Added 6 recurring transaction(s)", "normal"}}));
  EXPECT_TRUE(startup::recurring_notices({}).empty());
}

// --- the jobs on a real database ---

class StartupJobs : public test::TempDb {
 protected:
  recurring::CatchUpResult run_jobs() { return startup::run_jobs_before_window(*db_, in_app_, command_, &rates_); }

  std::vector<Toast> run_notices(std::size_t generated,
                                 std::optional<std::filesystem::path> backup = std::nullopt) {
    std::vector<Toast> toasts;
    startup::NoticeSeams seams;
    // The callback writes into a local vector, so the notices have to be delivered before
    // run_notices_after_window() returns; the tests rely on the list being complete at that point.
    seams.toast = [&](const Toast& t) { toasts.push_back(t); };
    seams.in_app = &in_app_;
    seams.auto_backup = [backup] { return backup; };
    startup::run_notices_after_window(*db_, generated, seams);
    return toasts;
  }

  std::vector<InAppRecord> in_app_with_title(const std::string& title) const {
    std::vector<InAppRecord> out;
    for (const auto& r : in_app_.sent)
      if (r.title == title) out.push_back(r);
    return out;
  }

  // Only bills are reminded, so reminder_days has no effect on reminders while is_bill is false.
  // Without a note, the notices name the rule by its category.
  Id add_rule(double amount, Id category, Date start, bool is_bill = false, int reminder_days = 3,
              std::optional<std::string> note = std::nullopt, Frequency frequency = Frequency::Monthly) {
    NewRecurringTransaction r;
    r.amount = amount;
    r.category_id = category;
    r.start_date = start;
    r.frequency = frequency;
    r.is_bill = is_bill;
    r.reminder_days = reminder_days;
    r.note = std::move(note);
    return db_->insert_recurring(r);
  }

  RecordingInApp in_app_;
  RecordingCommand command_;
  NoRates rates_;
};

TEST_F(StartupJobs, MonthlySummaryOnceAWeekWithThisMonthsTotals) {
  ScopedClock clock(d(2026, 3, 15));
  db_->set_setting("last_digest_date", "2026-03-09");
  add_transaction(40.25, TransactionType::Expense, category_id("Groceries"), "2026-03-02");
  add_transaction(1000, TransactionType::Income, category_id("Salary", TransactionType::Income), "2026-03-01");
  // Left out of the total: with it the text would say 1039.25 spent instead of 40.25.
  add_transaction(999, TransactionType::Expense, category_id("Groceries"), "2026-02-27");  // last month

  run_jobs();
  EXPECT_TRUE(in_app_with_title("Monthly Summary").empty()) << "six days ago: not yet";
  // A run that sends nothing must leave the date alone. Moving it on at each start would keep the
  // summary from ever becoming due for someone who starts the program daily.
  EXPECT_EQ(db_->get_setting("last_digest_date"), "2026-03-09");

  db_->set_setting("last_digest_date", "2026-03-08");
  run_jobs();
  EXPECT_EQ(in_app_with_title("Monthly Summary"),
            (std::vector<InAppRecord>{{"monthly-digest", "Monthly Summary",
                                       "This month so far: spent 40.25 USD, earned 1000.00 USD"}}));
  EXPECT_EQ(db_->get_setting("last_digest_date"), "2026-03-15");

  run_jobs();  // a second start the same day
  EXPECT_EQ(in_app_with_title("Monthly Summary").size(), 1u);
}

TEST_F(StartupJobs, BudgetThresholdsAreAnnouncedOnceEachLowestFirst) {
  ScopedClock clock(d(2026, 1, 31));
  // Dated today, so no monthly summary is sent and the whole recorded list can be compared. Other
  // tests below do the same.
  db_->set_setting("last_digest_date", "2026-01-31");
  db_->set_setting("base_currency", "EUR");
  const Id food = category_id("Food and Dining");
  db_->set_budget(food, "2026-01", 100, false);

  // 80 of 100 passes 75 but not 90. The text names the threshold passed, 75%, not the actual 80%.
  add_transaction(80, TransactionType::Expense, food, "2026-01-05");
  run_jobs();
  EXPECT_EQ(in_app_.sent,
            (std::vector<InAppRecord>{{"budget-" + std::to_string(food) + "-75", "Budget Alert",
                                       "Budget alert: You've used 75% of your Food and Dining budget (80.00 of "
                                       "100.00 EUR) with 0 days left"}}));
  run_jobs();
  EXPECT_EQ(in_app_.sent.size(), 1u) << "a recorded threshold is not announced again";

  // 80 + 45 = 125 passes the two thresholds left. 75 is already recorded, so two notices are
  // added, 90 before 100, which makes three.
  add_transaction(45, TransactionType::Expense, food, "2026-01-20");  // 125 %: 90 and 100 at once
  run_jobs();
  ASSERT_EQ(in_app_.sent.size(), 3u);
  EXPECT_EQ(in_app_.sent[1].id, "budget-" + std::to_string(food) + "-90");
  EXPECT_EQ(in_app_.sent[2],
            (InAppRecord{"budget-" + std::to_string(food) + "-100", "Budget Alert",
                         "Over budget: Food and Dining spending (125.00 EUR) exceeded your 100.00 EUR limit"}));
  EXPECT_EQ(count_rows("budget_notifications"), 3);
  for (unsigned t : {75u, 90u, 100u}) EXPECT_TRUE(db_->has_notification_been_sent(food, "2026-01", t));
  run_jobs();
  EXPECT_EQ(in_app_.sent.size(), 3u);
}

TEST_F(StartupJobs, BillsWithinTheirReminderDaysAreRemindedBothWays) {
  const Date today = d(2026, 3, 10);
  ScopedClock clock(today);
  db_->set_setting("last_digest_date", "2026-03-10");
  const Id utilities = category_id("Utilities");
  const Id tomorrow = add_rule(60, utilities, add_days(today, 1), true, 1);
  add_rule(70, utilities, add_days(today, 5), true, 3);  // in 5 days, reminder 3: not yet
  const Id in_three = add_rule(9.5, category_id("Health"), add_days(today, 3), true, 3);
  add_rule(80, utilities, add_days(today, 1), false, 3);  // not a bill
  add_rule(90, utilities, add_days(today, 20), true, 30);  // beyond the two-week look-ahead
  // A bill whose category is gone.
  NewCategory gym_category;
  gym_category.name = "Gym";
  gym_category.transaction_type = TransactionType::Expense;
  const Id gym = db_->insert_category(gym_category);
  const Id orphan = add_rule(25, gym, add_days(today, 2), true, 2);
  // With foreign keys on, the delete could be refused or could change the rule as well. SQLite
  // does not check existing rows when they are switched on again, so the rule keeps pointing at
  // the missing category.
  db_->execute_raw("PRAGMA foreign_keys = OFF");
  db_->prepare("DELETE FROM categories WHERE id = ?1").bind_all(gym).run();
  db_->execute_raw("PRAGMA foreign_keys = ON");

  run_jobs();
  // Ordered by due date, not by when the rules were added: the orphan, due in 2 days, comes before
  // the bill due in 3 although it was added last. With no category to name, its text says "Bill".
  const std::vector<InAppRecord> want = {
      {"bill-" + std::to_string(tomorrow), "Bill Reminder", "Utilities (60.00 USD) is due tomorrow"},
      {"bill-" + std::to_string(orphan), "Bill Reminder", "Bill (25.00 USD) is due in 2 days"},
      {"bill-" + std::to_string(in_three), "Bill Reminder", "Health (9.50 USD) is due in 3 days"},
  };
  EXPECT_EQ(in_app_.sent, want);
  ASSERT_EQ(command_.sent.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(command_.sent[i], (CommandNotice{"Bill Reminder", want[i].body, "normal"}));

  run_jobs();  // bill reminders repeat at every start
  EXPECT_EQ(in_app_.sent.size(), 2 * want.size());
}

TEST_F(StartupJobs, CatchUpGeneratesAnnouncesAndResumes) {
  const Date today = d(2026, 3, 15);
  ScopedClock clock(today);
  db_->set_setting("last_digest_date", "2026-03-15");
  const Id rent = add_rule(950, category_id("Housing/Rent"), d(2026, 1, 15), false, 3, "Rent");
  const Id paused = add_rule(12, category_id("Subscriptions"), d(2026, 3, 1));
  // The resume date is today, which already counts as reached, so the rule is active again within
  // this run and its 1 March date is generated. The next one, 1 April, is still ahead.
  db_->pause_recurring_with_resume(paused, today);

  const auto result = run_jobs();
  EXPECT_EQ(result.count, 4u) << "three rent months and the resumed rule's first date";
  EXPECT_TRUE(db_->get_recurring(paused).active);
  EXPECT_EQ(db_->get_recurring(rent).last_generated, d(2026, 3, 15));
  EXPECT_EQ(count_rows("transactions"), 4);
  // Four is within the limit of five, so each transaction has its own notice, the rent's three
  // first.
  ASSERT_EQ(command_.sent.size(), 4u);
  EXPECT_EQ(command_.sent[0], (CommandNotice{"Recurring Transaction", "Rent: 950.00 USD", "normal"}));
  EXPECT_EQ(command_.sent[3], (CommandNotice{"Recurring Transaction", "Subscriptions: 12.00 USD", "normal"}));

  // The rent rule now stands at 15 March and its next date, 15 April, is after today, so a second
  // run has nothing to add.
  EXPECT_EQ(run_jobs().count, 0u) << "the same dates are not caught up twice";
  EXPECT_EQ(command_.sent.size(), 4u);
}

TEST_F(StartupJobs, RecurringNotificationsFollowTheSettingAndTheFiveLimit) {
  const Date today = d(2026, 3, 15);
  ScopedClock clock(today);
  db_->set_setting("last_digest_date", "2026-03-15");
  db_->set_setting("notify_recurring", "0");
  add_rule(5, category_id("Food and Dining"), d(2026, 3, 13), false, 3, "Coffee", Frequency::Daily);
  EXPECT_EQ(run_jobs().count, 3u);
  EXPECT_TRUE(command_.sent.empty()) << "switched off";

  // Anything but exactly "1" switches them off; "1" (or no setting) sends them.
  db_->set_setting("notify_recurring", "1");
  // From the 1st to the 15th is 15 dates. The daily rule above already made its 3, for the 13th to
  // the 15th, and adds none, so the count is 15 and, being above five, gives one notice.
  add_rule(7, category_id("Food and Dining"), d(2026, 3, 1), false, 3, "Lunch", Frequency::Daily);
  EXPECT_EQ(run_jobs().count, 15u);
  EXPECT_EQ(command_.sent,
            (std::vector<CommandNotice>{{"Recurring Transactions", "Added 15 recurring transaction(s)", "normal"}}));

  // The toast and the in-app notification come whatever the setting says.
  db_->set_setting("notify_recurring", "0");
  // The number is handed in rather than taken from the runs above, so the texts can be checked on
  // their own.
  const auto toasts = run_notices(3);
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.front(), (Toast{"Added 3 recurring transaction(s)", std::nullopt}));
  EXPECT_EQ(in_app_with_title("Recurring Transactions"),
            (std::vector<InAppRecord>{{"recurring-added", "Recurring Transactions", "Added 3 recurring transaction(s)"}}));
}

TEST_F(StartupJobs, BackupReminderAtFiftyOneTransactionsAndThirtyDays) {
  ScopedClock clock(d(2026, 3, 31));
  const Id food = category_id("Food and Dining");
  for (int i = 0; i < 50; ++i) add_transaction(1, TransactionType::Expense, food, "2025-06-01");
  const Toast reminder{startup::kBackupReminderText, 10};
  // Achievement toasts may come in the same run, so the reminder is looked for anywhere in the
  // list, with its text and its timeout of 10 both matching.
  auto has_reminder = [&] {
    const auto toasts = run_notices(0);
    return std::find(toasts.begin(), toasts.end(), reminder) != toasts.end();
  };

  EXPECT_FALSE(has_reminder()) << "50 transactions, never backed up";
  add_transaction(1, TransactionType::Expense, food, "2025-06-02");
  EXPECT_TRUE(has_reminder()) << "51 transactions, never backed up";
  db_->set_setting("last_backup_date", "2026-03-02");
  EXPECT_FALSE(has_reminder()) << "29 days ago";
  db_->set_setting("last_backup_date", "2026-03-01");
  EXPECT_TRUE(has_reminder()) << "30 days ago";
  EXPECT_EQ(db_->get_setting("last_backup_date"), "2026-03-01") << "nothing is written";
}

TEST_F(StartupJobs, NoticesComeInOrderWithTheirTimeouts) {
  ScopedClock clock(d(2026, 3, 20));
  const Id food = category_id("Food and Dining");
  add_transaction(30, TransactionType::Expense, food, "2026-02-10");
  add_transaction(300, TransactionType::Expense, food, "2026-03-19");  // far above February
  add_rule(1, category_id("Other"), d(2027, 1, 1));  // earns "First Recurring"

  const auto toasts = run_notices(2, std::filesystem::path("/backups/pursly-auto-1.db"));
  // The recurring and backup toasts, two achievements and the insights make at least 5. Stopping
  // here when there are fewer keeps the indexes below within the list.
  ASSERT_GE(toasts.size(), 5u);
  EXPECT_EQ(toasts[0], (Toast{"Added 2 recurring transaction(s)", std::nullopt}));
  // The file is named; its folder is on the backup page.
  EXPECT_EQ(toasts[1], (Toast{"Auto-backup saved as pursly-auto-1.db", std::nullopt}));
  std::vector<std::string> achievements;
  for (const auto& t : toasts)
    if (t.title.starts_with("Achievement unlocked: ")) achievements.push_back(t.title);
  EXPECT_EQ(achievements,
            (std::vector<std::string>{"Achievement unlocked: First Transaction", "Achievement unlocked: First Recurring"}));
  // The expected number is asked from the database, so the test does not fix how many anomalies
  // 300 against 30 gives, only that there is at least one.
  const auto anomalies = db_->detect_anomalies(2026, 3);
  ASSERT_FALSE(anomalies.empty());
  EXPECT_EQ(toasts.back(), (Toast{startup::insights_text(anomalies.size()), 5}));
  EXPECT_EQ(toasts.back().title, std::to_string(anomalies.size()) + " spending insight(s) this month");

  // Earned once: a second start shows no achievement toast, and nothing without a backup path.
  const auto again = run_notices(0);
  for (const auto& t : again) {
    EXPECT_FALSE(t.title.starts_with("Achievement unlocked")) << t.title;
    EXPECT_FALSE(t.title.starts_with("Auto-backup")) << t.title;
  }
}

TEST_F(StartupJobs, BrokenTablesNeverStopTheStart) {
  ScopedClock clock(d(2026, 3, 15));
  // No digest date is set, so the summary is due, and the tables that stay are enough for it.
  add_transaction(10, TransactionType::Expense, category_id("Groceries"), "2026-03-01");
  // Every table the jobs read is gone except settings and transactions.
  db_->execute_raw(
      "PRAGMA foreign_keys = OFF; DROP TABLE recurring_transactions; DROP TABLE budgets; "
      "DROP TABLE budget_notifications; DROP TABLE achievements;");
  // Declared outside, because EXPECT_NO_THROW wraps its statement in a block of its own, and the
  // result is read after it.
  recurring::CatchUpResult result;
  EXPECT_NO_THROW(result = run_jobs());
  EXPECT_EQ(result.count, 0u);
  EXPECT_EQ(in_app_with_title("Monthly Summary").size(), 1u) << "the jobs that can still run do";
  std::vector<Toast> toasts;
  EXPECT_NO_THROW(toasts = run_notices(0));
  // An achievement that cannot be recorded must not be announced, or it would come again at every
  // start.
  for (const auto& t : toasts) EXPECT_FALSE(t.title.starts_with("Achievement")) << t.title;
}

}  // namespace
}  // namespace pursly
