/*
 * Decides what start-up tells the user, words those messages and runs the jobs behind them;
 * notifications and toasts leave through the notifiers and seams the caller passes in.
 * run_jobs_before_window works on the freshly opened database, and the count it returns is later
 * handed to run_notices_before_backup. run_notices_after_backup follows once the outcome of the
 * automatic copy is known, while run_notices_after_window does both halves in one call with the
 * copy between them. What must be remembered from one start to the next, such as the digest date
 * and the announced budget thresholds, is kept in the database. The steps run inside guarded, so
 * an ordinary failure in one does not keep the next from running.
 */
#include "shell/startup_jobs_logic.hpp"

#include <fmt/format.h>

#include <exception>

#include "util/clock.hpp"
#include "util/numbers.hpp"

namespace pursly::startup {

namespace {

// A setting that cannot be read counts as absent.
std::optional<std::string> read_setting(const Database& db, std::string_view key) {
  try {
    // get_setting may throw as well as return nothing; callers see nullopt for both and apply
    // their own default.
    return db.get_setting(key);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// USD stands in when the setting is absent or unreadable, so the texts below have a currency to
// print.
std::string base_currency(const Database& db) { return read_setting(db, "base_currency").value_or("USD"); }

// Seconds from `from` to `to`, both read as midnights of the same zone.
std::int64_t seconds_between(Date from, Date to) { return days_between(from, to) * kDaySeconds; }

// Each job runs on its own: one that fails leaves the others to run.
template <class F>
void guarded(F&& job) {
  // Only exceptions derived from std::exception are swallowed; anything else thrown still leaves
  // the job. Variables the job captured keep whatever value they had when it threw, so callers
  // initialise them to a usable default first.
  try {
    job();
  } catch (const std::exception&) {
  }
}

}  // namespace

// --- decisions ---

bool digest_due(const std::optional<std::string>& last_digest_date, Date today) {
  // No stored date, or one that does not parse, counts as due; the run then stores a good date,
  // which repairs a broken setting.
  if (!last_digest_date) return true;
  const auto last = parse_date(*last_digest_date);
  if (!last) return true;
  // The bound is inclusive: a difference of exactly kWeekSeconds is due. A stored date in the
  // future gives a negative difference and so is not due.
  return seconds_between(*last, today) >= kWeekSeconds;
}

// A missing or unparsable date counts as overdue, the same as a backup that is too old.
bool backup_overdue(const std::optional<std::string>& last_backup_date, Date today) {
  if (!last_backup_date) return true;
  const auto last = parse_date(*last_backup_date);
  if (!last) return true;
  return seconds_between(*last, today) >= kThirtyDaysSeconds;
}

bool backup_reminder_due(const std::optional<std::string>& last_backup_date, Date today,
                         std::optional<std::int64_t> transaction_count) {
  // An unknown count (nullopt) means no reminder, and a count equal to
  // kBackupReminderMinTransactions is still too few.
  return transaction_count && *transaction_count > kBackupReminderMinTransactions &&
         backup_overdue(last_backup_date, today);
}

// The division is exact, since seconds_between returns a whole multiple of kDaySeconds. A due date
// before today gives a negative number.
std::int64_t days_until(Date today, Date due) { return seconds_between(today, due) / kDaySeconds; }

bool bill_in_reminder_window(std::int64_t days_until_due, int reminder_days) {
  // The last day counts: with reminder_days 3, a bill due in 3 days is inside the window and one
  // due in 4 is not. There is no lower bound, so a negative value passes too.
  return days_until_due <= static_cast<std::int64_t>(reminder_days);
}

unsigned days_left_in_month(Date today) {
  const unsigned last = days_in_month(year_of(today), month_of(today));
  const unsigned day = day_of(today);
  // Today is not counted: the 30th of a 31-day month gives 1, the 31st gives 0. The comparison
  // comes before the subtraction because unsigned values would wrap around below zero.
  return last > day ? last - day : 0;
}

// --- texts ---

std::string recurring_notice_body(const recurring::GeneratedInfo& info) {
  return fmt::format("{}: {:.2f} {}", info.description, info.amount, info.currency);
}

std::vector<CommandNotice> recurring_notices(const std::vector<recurring::GeneratedInfo>& generated) {
  std::vector<CommandNotice> out;
  // Exactly kMaxSingleRecurringNotices transactions still get a notice each; one more collapses
  // them into a single summary notice.
  if (generated.size() > kMaxSingleRecurringNotices) {
    // A long catch-up (months away from the app) would start one process per transaction.
    out.push_back({"Recurring Transactions", added_recurring_text(generated.size()), "normal"});
    return out;
  }
  for (const auto& info : generated) out.push_back({"Recurring Transaction", recurring_notice_body(info), "normal"});
  return out;
}

std::string digest_body(double spent, double earned, std::string_view currency) {
  return fmt::format("This month so far: spent {:.2f} {}, earned {:.2f} {}", spent, currency, earned, currency);
}

std::string budget_alert_body(unsigned threshold, std::string_view category, double spent, double budget,
                              std::string_view currency, unsigned days_left) {
  // The percentage shown is the threshold crossed, not the exact share: 170 spent of 200 is 85%,
  // but for threshold 80 the text says 80%. From 100 upwards the other wording is used and
  // days_left is ignored.
  if (threshold < 100)
    return fmt::format("Budget alert: You've used {}% of your {} budget ({:.2f} of {:.2f} {}) with {} days left",
                       threshold, category, spent, budget, currency, days_left);
  return fmt::format("Over budget: {} spending ({:.2f} {}) exceeded your {:.2f} {} limit", category, spent, currency,
                     budget, currency);
}

// Category 7 at threshold 80 gives "budget-7-80". GLib replaces an earlier notification that has
// the same id, so different thresholds and categories need different ids to stand side by side.
std::string budget_notification_id(Id category_id, unsigned threshold) {
  return fmt::format("budget-{}-{}", category_id, threshold);
}

std::string bill_body(std::string_view title, double amount, std::string_view currency, std::int64_t days) {
  if (days == 0) return fmt::format("{} ({:.2f} {}) is due today", title, amount, currency);
  if (days == 1) return fmt::format("{} ({:.2f} {}) is due tomorrow", title, amount, currency);
  return fmt::format("{} ({:.2f} {}) is due in {} days", title, amount, currency, days);
}

std::string added_recurring_text(std::size_t count) {
  return fmt::format("Added {} recurring transaction(s)", format_count(count));
}

std::string auto_backup_text(const std::filesystem::path& path) {
  // The file's name only: a whole path does not fit a toast, and the folder is on the backup page.
  return fmt::format("Auto-backup saved as {}", path.filename().string());
}

std::string auto_backup_error_text(std::string_view error) {
  return fmt::format("Auto-backup error: {}", error);
}

const char* const kAutoBackupBusyText = "Making the automatic backup…";

Message foreign_log_message(const std::filesystem::path& db_file, const std::filesystem::path& moved_to) {
  return {"Unknown Log File Set Aside",
          fmt::format("A write-ahead log beside {} did not belong to this database: applying it would have "
                      "replaced your data. Your data was left as it was, and the log was moved to {}.",
                      db_file.string(), moved_to.string())};
}

Message read_only_message(const std::filesystem::path& db_file) {
  return {
      "Database Is Read-Only",
      fmt::format("{} cannot be written (the file or its folder is read-only), so nothing you change can "
                  "be saved. Your data is shown as it is. To make changes, quit Pursly, make the file and "
                  "its folder writable and start Pursly again.",
                  db_file.string())};
}

std::string damaged_copy_advice(const std::filesystem::path& db_file,
                                const std::optional<std::filesystem::path>& newest_copy,
                                const std::filesystem::path& backup_folder) {
  // Without a copy there is nothing to go back to, so the advice only names the folder that was
  // searched.
  if (!newest_copy) return fmt::format("There is no automatic copy in {}.", backup_folder.string());
  // The copy has to take the ledger's own file name, because start-up opens the database by that
  // name.
  return fmt::format(
      "The newest automatic copy is {}. To go back to it, quit Pursly, move {} somewhere safe, copy {} in "
      "its place under the name {}, and start Pursly again.",
      newest_copy->string(), db_file.string(), newest_copy->string(), db_file.filename().string());
}

Message damaged_message(const std::filesystem::path& db_file, std::string_view problem,
                        const std::optional<std::filesystem::path>& newest_copy,
                        const std::filesystem::path& backup_folder) {
  return {"Database Is Damaged",
          fmt::format("{} is damaged ({}). Some of your data may be missing, and saving may fail. {}",
                      db_file.string(), problem, damaged_copy_advice(db_file, newest_copy, backup_folder))};
}

// For a start that is refused before the window exists, hence "left unchanged"; damaged_message is
// the counterpart for a ledger that is already open in the window.
std::string damaged_start_line(const std::filesystem::path& db_file, std::string_view problem,
                               const std::optional<std::filesystem::path>& newest_copy,
                               const std::filesystem::path& backup_folder) {
  return fmt::format("Failed to open database: {} is damaged ({}). It was left unchanged. {}",
                     db_file.string(), problem, damaged_copy_advice(db_file, newest_copy, backup_folder));
}

std::string achievement_text(std::string_view name) { return fmt::format("Achievement unlocked: {}", name); }

std::string insights_text(std::size_t count) {
  return fmt::format("{} spending insight(s) this month", format_count(count));
}

const char* const kBackupReminderText = "It's been a while since your last backup - visit Settings to create one";

// --- the jobs ---

recurring::CatchUpResult run_jobs_before_window(const Database& db, const InAppNotifier& in_app,
                                                const Notifier& command, const RateFetcher* fetcher) {
  // 1. Paused rules whose resume date has come.
  guarded([&] { db.auto_resume_recurring(clock().today()); });

  // 2. and 3. The catch-up in the base currency; a failure counts as nothing generated.
  const std::string currency = base_currency(db);
  // Stays empty if the catch-up throws, so step 4 has nothing to announce and the caller receives
  // zero generated transactions.
  recurring::CatchUpResult caught_up;
  guarded([&] {
    const Date today = clock().today();
    caught_up = fetcher ? recurring::generate_missed_transactions_detailed(db, today, currency, *fetcher)
                        : recurring::generate_missed_transactions_detailed(db, today, currency);
  });

  // 4. One notification per generated transaction unless switched off.
  const auto notify_recurring = read_setting(db, "notify_recurring");
  // An absent or unreadable setting counts as on; a stored value other than "1" switches these
  // notices off.
  if (!notify_recurring || *notify_recurring == "1")
    for (const auto& notice : recurring_notices(caught_up.generated))
      guarded([&] { command.send(notice.title, notice.body, notice.urgency); });

  // 5. The monthly summary, at most once a week.
  guarded([&] {
    const Date today = clock().today();
    // Leaves only this lambda; the budget and bill steps below still run.
    if (!digest_due(read_setting(db, "last_digest_date"), today)) return;
    auto total = [&](TransactionType kind) {
      try {
        return db.get_monthly_total(year_of(today), month_of(today), kind);
      } catch (const std::exception&) {
        // A total that cannot be read is shown as 0.00 rather than holding back the whole summary.
        return 0.0;
      }
    };
    const double spent = total(TransactionType::Expense);
    const double earned = total(TransactionType::Income);
    guarded([&] { in_app.send("monthly-digest", "Monthly Summary", digest_body(spent, earned, currency)); });
    // Guarded apart from the send, so the date is stored even when sending throws; a failed
    // summary is therefore not tried again at the next start but waits for the next due date.
    guarded([&] { db.set_setting("last_digest_date", format_date(today)); });
  });

  // 6. Budget thresholds of this month, each announced once.
  guarded([&] {
    const Date today = clock().today();
    const std::string month = month_key(year_of(today), month_of(today));
    std::vector<Database::CategoryBudgetProgress> entries;
    // If this read fails, entries stays empty and the loop below does nothing.
    guarded([&] { entries = db.get_all_budget_progress(year_of(today), month_of(today)); });
    for (const auto& entry : entries) {
      std::vector<unsigned> thresholds;
      // Guarded per category, so one whose thresholds cannot be read is skipped and the following
      // ones are still checked.
      guarded([&] { thresholds = db.check_budget_thresholds(entry.category_id, month); });
      for (unsigned t : thresholds) {
        const std::string body = budget_alert_body(t, entry.category_name, entry.spent, entry.budget, currency,
                                                   days_left_in_month(clock().today()));
        guarded([&] { in_app.send(budget_notification_id(entry.category_id, t), "Budget Alert", body); });
        // Recorded under category, month and threshold even if the send above threw.
        guarded([&] { db.record_notification(entry.category_id, month, t); });
      }
    }
  });

  // 7. Bills due within two weeks whose own reminder period has begun.
  guarded([&] {
    std::vector<Database::UpcomingBill> bills;
    guarded([&] { bills = db.list_upcoming_bills(kBillLookaheadDays); });
    for (const auto& bill : bills) {
      const std::int64_t days = days_until(clock().today(), bill.next_date);
      if (!bill_in_reminder_window(days, bill.rule.reminder_days)) continue;
      // Fallback title for when the category cannot be read; the reminder still goes out with
      // amount and due date.
      std::string title = "Bill";
      guarded([&] { title = db.get_category(bill.rule.category_id).name; });
      const std::string body = bill_body(title, bill.rule.amount, bill.rule.currency, days);
      // The bill goes out through both notifiers, each with its own guard, so a failure of one
      // does not cost the other. Nothing is recorded here, so a bill still inside its window is
      // announced again at the next start.
      guarded([&] { in_app.send(fmt::format("bill-{}", bill.rule.id), "Bill Reminder", body); });
      guarded([&] { command.send("Bill Reminder", body, "normal"); });
    }
  });

  return caught_up;
}

namespace {

void show_toast(const NoticeSeams& seams, std::string title, std::optional<unsigned> timeout = std::nullopt) {
  // The toast seam is optional; without one, the toast is dropped silently.
  if (seams.toast) guarded([&] { seams.toast(Toast{std::move(title), timeout}); });
}

}  // namespace

void run_notices_before_backup(std::size_t generated, const NoticeSeams& seams) {
  auto toast = [&](std::string title) { show_toast(seams, std::move(title)); };

  // 9. Generated recurring transactions (whatever notify_recurring says).
  if (generated > 0) {
    const std::string text = added_recurring_text(generated);
    // The lambda takes its title by value, so text is still intact for the notification below.
    toast(text);
    if (seams.in_app) guarded([&] { seams.in_app->send("recurring-added", "Recurring Transactions", text); });
  }
}

void run_notices_after_backup(const Database& db, const AutoBackupOutcome& backup, const NoticeSeams& seams) {
  auto toast = [&](std::string title, std::optional<unsigned> timeout = std::nullopt) {
    show_toast(seams, std::move(title), timeout);
  };

  // 10. What the automatic backup did.
  if (backup.copy)
    toast(auto_backup_text(*backup.copy));
  else if (backup.error)
    toast(auto_backup_error_text(*backup.error));

  // 11. The backup reminder; nothing is written.
  guarded([&] {
    // Stays nullopt when the statistics cannot be read, which makes backup_reminder_due answer no.
    std::optional<std::int64_t> count;
    guarded([&] { count = db.get_export_stats().transaction_count; });
    if (backup_reminder_due(read_setting(db, "last_backup_date"), clock().today(), count))
      toast(kBackupReminderText, 10);
  });

  // 12. Achievements earned by this start.
  guarded([&] {
    for (const auto& name : db.check_and_award_achievements(clock().today())) toast(achievement_text(name));
  });

  // 13. Spending insights of this month.
  guarded([&] {
    const Date today = clock().today();
    const auto anomalies = db.detect_anomalies(year_of(today), month_of(today));
    if (!anomalies.empty()) toast(insights_text(anomalies.size()), 5);
  });
}

void run_notices_after_window(const Database& db, std::size_t generated, const NoticeSeams& seams) {
  run_notices_before_backup(generated, seams);
  AutoBackupOutcome backup;
  // An exception here leaves both copy and error empty, so a failed copy produces no toast on this
  // path; the error toast needs a caller that fills in the outcome itself.
  if (seams.auto_backup) guarded([&] { backup.copy = seams.auto_backup(); });
  run_notices_after_backup(db, backup, seams);
}

}  // namespace pursly::startup
